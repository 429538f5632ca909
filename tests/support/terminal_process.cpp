/*
 * Starts a program in a session of its own, with standard input, output and error redirected to
 * the given devices and log file. The parent gets the child's id straight after fork and waits for
 * nothing. spawn_on_terminal passes one device for both sides.
 */
#include "support/terminal_process.hpp"

#include "platform/child_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

pid_t spawn_on_terminal(const std::vector<std::string>& argv, const std::string& tty,
                        const std::string& error_log) {
    return spawn_on_terminals(argv, tty, tty, error_log);
}

pid_t spawn_on_terminals(const std::vector<std::string>& argv, const std::string& input_tty,
                         const std::string& output_tty, const std::string& error_log) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A new session has no controlling terminal, so the input device opened next can become
        // one.
        setsid();
        // The first terminal opened becomes the controlling one: the input side.
        const int input = ::open(input_tty.c_str(), O_RDWR);
        const int output = ::open(output_tty.c_str(), O_RDWR | O_NOCTTY);
        const int log = ::open(error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        exec_program(argv);
    }
    return pid;
}
