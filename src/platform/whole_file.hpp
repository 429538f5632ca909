#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Files read and written whole.

// The file's bytes; std::runtime_error when it cannot be read.
std::string read_whole_file(const std::filesystem::path& file);

// Puts `bytes` in place of whatever `file` was: written beside it first and then renamed over
// it, so a reader never sees half a file and a link of that name is replaced, not followed.
// std::runtime_error naming the file when it cannot be written.
void replace_whole_file(const std::filesystem::path& file, std::string_view bytes);
