#include "platform/program_end.hpp"

#include "platform/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void end_program(int status) {
    if (auto log = spdlog::default_logger()) log->flush();
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
