#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// External programs are always started from an argument vector, never through a shell.

struct ProcessResult {
    int exit_status = -1;  // -1 when the program could not be started or was killed by a signal
    std::string output;    // standard output, when captured
};

struct SpawnOptions {
    bool capture_output = false;  // read its standard output into ProcessResult::output
    bool discard_output = false;  // send standard output and standard error to /dev/null
    bool new_process_group = false;
    // send standard output and standard error into this file, replacing what it held
    std::optional<std::string> output_file;
    std::optional<std::string> working_directory;
};

// Starts the program and returns its process id; throws std::runtime_error if it cannot.
pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Starts the program and waits for it to end.
ProcessResult run_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// In a forked child: replaces it with the program, or ends it with status 127 when the program
// cannot be started.
[[noreturn]] void exec_program(const std::vector<std::string>& argv);

// Waits for a started program; -1 when it did not end with an exit status.
int wait_process(pid_t pid);
