#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// Starts a program with standard input and output on the terminal device `tty` and standard
// error into `error_log`.
pid_t spawn_on_terminal(const std::vector<std::string>& argv, const std::string& tty,
                        const std::string& error_log);
// The same with standard output on a terminal of its own.
pid_t spawn_on_terminals(const std::vector<std::string>& argv, const std::string& input_tty,
                         const std::string& output_tty, const std::string& error_log);
