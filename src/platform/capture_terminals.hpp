#pragma once

#include <sys/types.h>

#include <filesystem>

// The capture terminal windows that this program started, remembered in a file of the working
// directory so that the next start ends exactly those, never another terminal of the user.

// The record: "./tmp/capture_terminals", one "{pid} {start time}" line per window.
std::filesystem::path capture_terminal_record();

// Remembers a started capture terminal (its process, and the process group it leads).
void register_capture_terminal(pid_t pid,
                               const std::filesystem::path& record = capture_terminal_record());

// Ends every remembered terminal that still runs (the same process, not a later one that got
// its id) with SIGTERM to its process group, then forgets them all.
void end_registered_capture_terminals(
    const std::filesystem::path& record = capture_terminal_record());
