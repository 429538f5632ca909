#include "support/tcpdump_capture.hpp"

#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TcpdumpCapture::TcpdumpCapture(const std::string& interface, const fs::path& file,
                               const fs::path& log, const std::vector<std::string>& options)
    : file_(file), log_(log) {
    std::vector<std::string> argv = {"tcpdump", "-i", interface, "-w", file.string(), "-p"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"udp", "and", "host", "192.168.0.195"});
    SpawnOptions spawn;
    spawn.output_file = log.string();
    pid_ = spawn_process(argv, spawn);
    // A tool that cannot start ends at once, saying why.
    bool ended = false;
    const bool listening = eventually(
        [&] {
            ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
            return ended || file_content(log_).find("listening on") != std::string::npos;
        },
        10s);
    if (!listening || ended) {
        const std::string why = file_content(log_);
        if (!ended) {
            kill(pid_, SIGKILL);
            wait_process(pid_);
        }
        pid_ = -1;
        throw std::runtime_error("tcpdump did not start: " + why);
    }
}

TcpdumpCapture::~TcpdumpCapture() {
    if (pid_ > 0) finish();
}

// The tool rotates into FILE, FILE1, FILE2, ...: all of them count.
std::uintmax_t TcpdumpCapture::captured_bytes() const {
    std::uintmax_t bytes = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(file_.parent_path(), ignored)) {
        if (entry.path().string().starts_with(file_.string())) bytes += entry.file_size(ignored);
    }
    return bytes;
}

std::string TcpdumpCapture::finish() {
    if (pid_ <= 0) return file_content(log_);
    // The kernel hands the tool its packets in blocks, a block once full or a second old; ending
    // the tool before the last block came would lose what is in it.
    std::uintmax_t last = captured_bytes();
    eventually(
        [&] {
            std::this_thread::sleep_for(1500ms);
            const std::uintmax_t now = captured_bytes();
            return std::exchange(last, now) == now;
        },
        60s);
    kill(pid_, SIGINT);
    wait_process(pid_);
    pid_ = -1;
    return file_content(log_);
}
