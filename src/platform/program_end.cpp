#include "platform/program_end.hpp"

#include "platform/console.hpp"
#include "platform/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void end_program(int status) {
    if (auto log = spdlog::default_logger()) log->flush();
    // Lines of the push server still queued; a terminal that takes nothing does not hold us.
    console_backlog_written(std::chrono::milliseconds(200));
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
