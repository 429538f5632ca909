#pragma once

#include <ctime>
#include <filesystem>
#include <string>

// "{MMDDYYYYHHMMSS}_qvl.log" for the given local time.
std::string run_log_file_name(const std::tm& local_time);

// Opens a new run log in {program_folder}/logs (records of DEBUG and above, one line each:
// time stamp, logger name padded to 20, level, message) and sends records of INFO and above,
// as their message alone, to standard error. Every logger, named or default, reaches both.
// Returns the run log's path.
std::filesystem::path setup_logging(const std::filesystem::path& program_folder);
