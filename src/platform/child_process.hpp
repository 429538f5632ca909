#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// External programs are always started from an argument vector, never through a shell. An
// argument holding a NUL character is refused (std::invalid_argument) by every function here.

struct ProcessResult {
    int exit_status = -1;  // -1 when the program could not be started or was killed by a signal
    std::string output;    // standard output, when captured
};

struct SpawnOptions {
    bool capture_output = false;  // read its standard output into ProcessResult::output
    bool discard_output = false;  // send standard output and standard error to /dev/null
    bool new_process_group = false;
    // a session of its own (setsid): no controlling terminal, leading its own process group
    bool new_session = false;
    // send standard output and standard error into this file, replacing what it held
    std::optional<std::string> output_file;
    std::optional<std::string> working_directory;
};

// Starts the program and returns its process id once it runs; throws std::runtime_error with
// the reason (for instance "xterm: No such file or directory") if it cannot be started.
pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// The standard input, output and error pipes of a started program, held open and never used
// on our side: nothing of the program reaches our console, and its output never meets a
// closed pipe (which would end it with SIGPIPE) while this object lives.
class HeldPipes {
  public:
    HeldPipes() = default;
    explicit HeldPipes(std::vector<int> fds) : fds_(std::move(fds)) {}
    ~HeldPipes();
    HeldPipes(HeldPipes&& other) noexcept;
    HeldPipes& operator=(HeldPipes&& other) noexcept;
    HeldPipes(const HeldPipes&) = delete;
    HeldPipes& operator=(const HeldPipes&) = delete;

    void close();

  private:
    std::vector<int> fds_;
};

struct DetachedProcess {
    pid_t pid = -1;
    HeldPipes pipes;
};

// Starts the program in a session of its own with its standard streams on held pipes and no
// other descriptor of ours; throws std::runtime_error like spawn_process.
DetachedProcess spawn_detached(const std::vector<std::string>& argv);

// Starts the program and waits for it to end.
ProcessResult run_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// In a forked child: replaces it with the program, or ends it with status 127 when the program
// cannot be started.
[[noreturn]] void exec_program(const std::vector<std::string>& argv);

// Waits for a started program; -1 when it did not end with an exit status.
int wait_process(pid_t pid);

// Asks a started program to end (SIGTERM) and waits for it, so it leaves no zombie behind.
int end_process(pid_t pid);
