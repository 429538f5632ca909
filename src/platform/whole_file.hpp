#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Files read and written whole.

// The whole content of a file. Fails with the system's reason when the file cannot be opened or
// cannot be read to its end (a folder, an I/O error), never with a short or empty content.
std::string read_whole_file(const std::filesystem::path& file);

// The whole content of a file that must be UTF-8 text; a file that is not fails.
std::string read_utf8_file(const std::filesystem::path& file);

// Puts `bytes` in place of whatever `file` was: written beside it first and then renamed over
// it, so a reader never sees half a file and a link of that name is replaced, not followed.
// std::runtime_error naming the file when it cannot be written.
void replace_whole_file(const std::filesystem::path& file, std::string_view bytes);
