/*
 * Starts the packaged visualizer as a child with both console streams in a file. It waits first
 * for the free-port line in that file, then for any HTTP answer on that port. console() reads the
 * file and adds a note on how the process ended without collecting it. wait_for_end collects the
 * process and sets pid_ to -1, so the destructor does not signal an id that is no longer its
 * child.
 */
#include "support/visualizer_run.hpp"

#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Polls waitpid without blocking until the child is collected or the timeout passes; an exit gives
// its status, death by a signal gives -1, a timeout gives nothing.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout))
        return std::nullopt;
    return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::optional(-1);
}

}  // namespace

VisualizerRun::VisualizerRun(const fs::path& working_directory,
                             const std::vector<std::string>& arguments)
    : console_(working_directory / "console.txt") {
    std::vector<std::string> argv{std::string(TEST_BINARY_DIR) + "/visualizer.run"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnOptions options;
    options.working_directory = working_directory.string();
    options.output_file = console_.string();
    pid_ = spawn_process(argv, options);
    std::smatch found;
    std::string text;
    const bool started = eventually(
        [&] {
            text = console();
            // The pattern needs the line feed, so a port number still being written is never taken
            // half-read.
            return std::regex_search(text, found, std::regex("Free port found at (\\d+)\n"));
        },
        20s);
    if (!started) throw std::runtime_error("visualizer.run did not start:\n" + text);
    port_ = std::stoi(found[1]);
    // A Get that receives any response converts to true; a refused connection keeps the wait
    // trying for up to five seconds.
    if (!eventually([&] { return bool(client().Get("/")); }, 5s))
        throw std::runtime_error("visualizer.run does not answer:\n" + console());
}

VisualizerRun::~VisualizerRun() {
    if (pid_ > 0) {
        end_process(pid_);
    }
}

httplib::Client VisualizerRun::client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(40, 0);
    return client;
}

std::string VisualizerRun::console() const {
    return file_content(console_) + end_note();
}

// A failing test shows the console; when the program is gone, this says how it went, which
// the console itself cannot (a signal leaves no last words). The process is not collected.
std::string VisualizerRun::end_note() const {
    if (pid_ <= 0) return "";
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_)
        return "";
    if (info.si_code == CLD_EXITED)
        return "\n[visualizer.run has ended with status " + std::to_string(info.si_status) + "]\n";
    return "\n[visualizer.run was ended by signal " + std::to_string(info.si_status) + " (" +
           strsignal(info.si_status) + ")]\n";
}

std::optional<int> VisualizerRun::wait_for_end(std::chrono::milliseconds timeout) {
    auto status = reap(pid_, timeout);
    if (status) pid_ = -1;
    // The -1 that reap gives for a signal becomes nothing here, while pid_ has still been cleared
    // because the process was collected.
    return status == -1 ? std::nullopt : status;
}

bool child_ended_within(pid_t pid, std::chrono::milliseconds timeout) {
    return reap(pid, timeout).has_value();
}
