#include "platform/child_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const SpawnOptions& options,
                             int out_fd) {
    if (options.new_process_group) setpgid(0, 0);
    if (options.working_directory && chdir(options.working_directory->c_str()) != 0) _exit(127);
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    if (options.output_file) {
        int file_fd = open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file_fd < 0) _exit(127);
        dup2(file_fd, STDOUT_FILENO);
        dup2(file_fd, STDERR_FILENO);
    }
    if (options.discard_output) {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
    }
    exec_program(argv);
}

}  // namespace

void exec_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) exec_child(argv, options, -1);
    // Also here, so the group exists when the caller signals it right away, before the child
    // got to run.
    if (options.new_process_group) setpgid(pid, pid);
    return pid;
}

int wait_process(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult run_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    ProcessResult result;
    if (argv.empty()) return result;
    int pipe_fds[2] = {-1, -1};
    if (options.capture_output && pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        if (options.capture_output) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
        return result;
    }
    if (pid == 0) exec_child(argv, options, options.capture_output ? pipe_fds[1] : -1);
    if (options.capture_output) {
        close(pipe_fds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        close(pipe_fds[0]);
    }
    result.exit_status = wait_process(pid);
    return result;
}
