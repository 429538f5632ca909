/*
 * Refuses text holding a NUL character before it can reach a system call.
 */
#include "platform/nul_free.hpp"

#include <stdexcept>
#include <string>

void require_nul_free(std::string_view text, std::string_view what) {
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument("The " + std::string(what) + " holds a NUL character");
}
