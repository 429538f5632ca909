#include "support/visualizer_run.hpp"

#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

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
            return std::regex_search(text, found, std::regex("Free port found at (\\d+)\n"));
        },
        20s);
    if (!started) throw std::runtime_error("visualizer.run did not start:\n" + text);
    port_ = std::stoi(found[1]);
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
    return file_content(console_);
}

std::optional<int> VisualizerRun::wait_for_end(std::chrono::milliseconds timeout) {
    auto status = reap(pid_, timeout);
    if (status) pid_ = -1;
    return status == -1 ? std::nullopt : status;
}

bool child_ended_within(pid_t pid, std::chrono::milliseconds timeout) {
    return reap(pid, timeout).has_value();
}
