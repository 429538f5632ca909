#include "support/board_sim.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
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
    return read_file_bytes(log_);
}

ScratchDir::ScratchDir() : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "flashtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
    path_ = pattern;
    fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

std::string ScratchDir::make_file(const std::string& name, std::size_t size, unsigned seed) const {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return write_text(name, bytes);
}

std::string ScratchDir::write_text(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

std::string read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
