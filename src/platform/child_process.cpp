#include "platform/child_process.hpp"

#include "platform/nul_free.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace {

// What a forked child does before it becomes the program. `status_fd`, when given, is the
// write end of a close-on-exec pipe: a successful exec closes it unwritten, a failure writes
// the errno into it, so the parent learns which of the two happened.
struct ChildSetup {
    int out_fd = -1;
    const std::array<int, 3>* streams = nullptr;  // standard input, output and error
    int status_fd = -1;
    bool inherit_nothing_else = false;  // no descriptor beyond the standard three
};

// Libraries open sockets and files without close-on-exec; a program that may outlive us must
// not keep them (a listening port stays taken, a connection stays open).
void close_on_exec_beyond_standard_streams() {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    const long most = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 ? most : 1024); ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Returns only when the program could not be started, with errno telling why.
void try_exec(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
}

[[noreturn]] void fail_child(int status_fd) {
    if (status_fd >= 0) {
        const int error = errno;
        [[maybe_unused]] ssize_t written = write(status_fd, &error, sizeof error);
    }
    _exit(127);
}

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const SpawnOptions& options,
                             const ChildSetup& setup) {
    if (options.new_session) {
        setsid();
    } else if (options.new_process_group) {
        setpgid(0, 0);
    }
    if (options.working_directory && chdir(options.working_directory->c_str()) != 0)
        fail_child(setup.status_fd);
    if (setup.streams) {
        for (int target = 0; target < 3; ++target) dup2((*setup.streams)[target], target);
    }
    if (setup.inherit_nothing_else) close_on_exec_beyond_standard_streams();
    if (setup.out_fd >= 0) dup2(setup.out_fd, STDOUT_FILENO);
    if (options.output_file) {
        int file_fd = open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file_fd < 0) fail_child(setup.status_fd);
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
    try_exec(argv);
    fail_child(setup.status_fd);
}

// A word cut at a NUL would hand the program another argument than the one asked for.
void require_whole_words(const std::vector<std::string>& argv) {
    for (const auto& word : argv)
        require_nul_free(word, "argument '" + word.substr(0, word.find('\0')) + "'");
}

// Forks and execs; returns the process id once the program runs, or throws with the reason
// it could not be started.

pid_t start_child(const std::vector<std::string>& argv, const SpawnOptions& options,
                  ChildSetup setup) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    require_whole_words(argv);
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::system_category(), "pipe");
    pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(status_pipe[0]);
        close(status_pipe[1]);
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(error));
    }
    if (pid == 0) {
        setup.status_fd = status_pipe[1];
        exec_child(argv, options, setup);
    }
    close(status_pipe[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(status_pipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(status_pipe[0]);
    if (got > 0) {
        wait_process(pid);
        throw std::runtime_error(argv[0] + ": " + std::system_category().message(error));
    }
    return pid;
}

void close_fds(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

}  // namespace

void exec_program(const std::vector<std::string>& argv) {
    try_exec(argv);
    _exit(127);
}

pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    return start_child(argv, options, {});
}

HeldPipes::~HeldPipes() {
    close();
}

HeldPipes::HeldPipes(HeldPipes&& other) noexcept : fds_(std::exchange(other.fds_, {})) {}

HeldPipes& HeldPipes::operator=(HeldPipes&& other) noexcept {
    if (this != &other) {
        close();
        fds_ = std::exchange(other.fds_, {});
    }
    return *this;
}

void HeldPipes::close() {
    close_fds(fds_);
}

DetachedProcess spawn_detached(const std::vector<std::string>& argv) {
    // Our ends stay close-on-exec, so no other program we start inherits them.
    std::vector<int> ours;
    std::vector<int> theirs;
    for (int stream = 0; stream < 3; ++stream) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            const int error = errno;
            close_fds(ours);
            close_fds(theirs);
            throw std::system_error(error, std::system_category(), "pipe");
        }
        // Standard input reads from the pipe; output and error write into it.
        const bool input = stream == 0;
        theirs.push_back(ends[input ? 0 : 1]);
        ours.push_back(ends[input ? 1 : 0]);
    }
    const std::array<int, 3> streams{theirs[0], theirs[1], theirs[2]};
    SpawnOptions options;
    options.new_session = true;
    DetachedProcess started;
    try {
        started.pid =
            start_child(argv, options, {.streams = &streams, .inherit_nothing_else = true});
    } catch (...) {
        close_fds(ours);
        close_fds(theirs);
        throw;
    }
    close_fds(theirs);
    started.pipes = HeldPipes(std::move(ours));
    return started;
}

int wait_process(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int end_process(pid_t pid) {
    kill(pid, SIGTERM);
    return wait_process(pid);
}

ProcessResult run_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    ProcessResult result;
    if (argv.empty()) return result;
    require_whole_words(argv);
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
    if (pid == 0) exec_child(argv, options, {.out_fd = options.capture_output ? pipe_fds[1] : -1});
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
