#include "support/terminal_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

pid_t spawn_on_terminal(const std::vector<std::string>& argv, const std::string& tty,
                        const std::string& error_log) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();
        const int terminal = ::open(tty.c_str(), O_RDWR);
        const int log = ::open(error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(terminal, STDIN_FILENO);
        dup2(terminal, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}
