#include "support/board_sim.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

BoardSim::BoardSim(const fs::path& dir, const std::string& name, std::vector<std::string> arguments)
    : link_(dir / name), log_(dir / (name + ".log")) {
    arguments.insert(arguments.begin(), std::string(TEST_BINARY_DIR) + "/board-sim");
    arguments.push_back("--link");
    arguments.push_back(link_.string());
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int log_fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log_fd, STDOUT_FILENO);
        dup2(log_fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& arg : arguments) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; i < 500 && !fs::is_symlink(link_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::is_symlink(link_)) throw std::runtime_error("board-sim did not start: " + log());
}

BoardSim::~BoardSim() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string BoardSim::log() const {
    return file_content(log_);
}
