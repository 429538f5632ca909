/*
 * Runs board-sim for one test's lifetime: the constructor builds its argument vector, spawns it
 * with output going to a log file and waits for its link; the destructor or unplug ends it.
 */
#include "support/board_sim.hpp"

#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"

#include <signal.h>

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;

BoardSim::BoardSim(const fs::path& dir, const std::string& name, std::vector<std::string> arguments,
                   const std::vector<std::string>& launcher)
    : link_(dir / name), control_(dir / (name + ".control")), log_(dir / (name + ".log")) {
    // Searched before the launcher and program path go in, so only the caller's own arguments
    // count.
    const bool command_line =
        std::find(arguments.begin(), arguments.end(), "cli") != arguments.end();
    arguments.insert(arguments.begin(), std::string(TEST_BINARY_DIR) + "/board-sim");
    arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
    arguments.push_back("--link");
    arguments.push_back(link_.string());
    if (command_line) {
        arguments.push_back("--control");
        arguments.push_back(control_.string());
    }
    SpawnOptions options;
    options.output_file = log_.string();
    pid_ = spawn_process(arguments, options);
    // A symlink at the link path means board-sim is up; otherwise its log goes into the error to
    // show why.
    if (!eventually([&] { return fs::is_symlink(link_); }))
        throw std::runtime_error("board-sim did not start: " + log());
}

BoardSim::~BoardSim() {
    if (pid_ > 0) {
        end_process(pid_);
    }
}

void BoardSim::unplug() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    wait_process(pid_);
    // Marks the process as gone so the destructor does not end it a second time.
    pid_ = -1;
}

std::string BoardSim::log() const {
    return file_content(log_);
}
