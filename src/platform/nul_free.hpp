#pragma once

#include <string_view>

// The system ends a name or an argument at its first NUL character, so a text holding one would
// silently name another file, or hand a program a cut word. Throws std::invalid_argument
// "The {what} holds a NUL character" when `text` holds one.
void require_nul_free(std::string_view text, std::string_view what);
