#pragma once

#include <string>

// The whole content of a file. Fails with the system's reason when the file cannot be opened or
// cannot be read to its end (a folder, an I/O error), never with a short or empty content.
std::string read_whole_file(const std::string& path);

// The whole content of a file that must be UTF-8 text; a file that is not fails.
std::string read_utf8_file(const std::string& path);
