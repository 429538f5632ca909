#include "support/board_sim.hpp"

#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"

#include <signal.h>

#include <stdexcept>

namespace fs = std::filesystem;

BoardSim::BoardSim(const fs::path& dir, const std::string& name, std::vector<std::string> arguments,
                   const std::vector<std::string>& launcher)
    : link_(dir / name), log_(dir / (name + ".log")) {
    arguments.insert(arguments.begin(), std::string(TEST_BINARY_DIR) + "/board-sim");
    arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
    arguments.push_back("--link");
    arguments.push_back(link_.string());
    SpawnOptions options;
    options.output_file = log_.string();
    pid_ = spawn_process(arguments, options);
    if (!eventually([&] { return fs::is_symlink(link_); }))
        throw std::runtime_error("board-sim did not start: " + log());
}

BoardSim::~BoardSim() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_process(pid_);
    }
}

std::string BoardSim::log() const {
    return file_content(log_);
}
