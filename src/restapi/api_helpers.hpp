#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

// Internal operations of the Control API return "" on success and a failure's text otherwise.

// Raises std::runtime_error carrying exactly the text when `operation` returns a non-empty one.
void _throw_exception_if_error(const std::function<std::string()>& operation);

// Makes and starts the push server once per process and waits (up to 30 s) until it listens.
std::string _start_webserver();

// The absolute path of `temp` in the working directory, created when missing.
std::filesystem::path _get_temp_dir();

// {temp}/{file_info}_{YYYY-MM-DD_HH-MM-SS}.{file_extension}; the file is not created.
std::filesystem::path _generate_file_name(const std::string& file_info,
                                          const std::string& file_extension);

struct BackendState;

// What _start_webserver does, for a given state, address and deadline: makes the push server
// in state.WS unless one was made before, then waits until it listens or the deadline passes.
std::string start_push_server(BackendState& state, const std::string& host, int port,
                              std::chrono::milliseconds timeout);
