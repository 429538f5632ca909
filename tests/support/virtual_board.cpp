/*
 * Runs board-sim in command-line mode as a child for a test's lifetime and waits until its device
 * link exists. The destructor ends it with SIGTERM and collects it.
 */
#include "support/virtual_board.hpp"

#include "platform/child_process.hpp"
#include "support/eventually.hpp"

#include <csignal>
#include <stdexcept>

VirtualBoard::VirtualBoard(std::filesystem::path link, std::vector<std::string> options)
    : link_(std::move(link)) {
    std::vector<std::string> argv = {std::string(TEST_BINARY_DIR) + "/board-sim", "--mode", "cli",
                                     "--link", link_.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = spawn_process(argv);
    // Without the link the board is of no use, so the child is killed outright and reaped before
    // throwing.
    if (!eventually([&] { return std::filesystem::exists(link_); })) {
        ::kill(pid_, SIGKILL);
        wait_process(pid_);
        throw std::runtime_error("board-sim did not link its device at " + link_.string());
    }
}

VirtualBoard::~VirtualBoard() {
    ::kill(pid_, SIGTERM);
    wait_process(pid_);
}
