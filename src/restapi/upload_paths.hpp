#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where uploads may land: always inside a folder of the working directory.

// The file name that an upload carries, as a plain name: only what follows its last "/" or
// "\", control characters dropped, blanks at either end trimmed; "." and ".." become empty.
// The result may be empty.
std::string secure_filename(std::string_view name);

// The absolute path of the folder `dir` names relative to the working directory ("" names the
// working directory itself). std::runtime_error when it is absolute or leads outside the working
// directory, by ".." or through a link.
std::filesystem::path upload_folder(std::string_view dir);

// `folder` joined with the sanitised `name`; std::runtime_error when nothing of the name is left.
std::filesystem::path upload_target(const std::filesystem::path& folder, std::string_view name);
