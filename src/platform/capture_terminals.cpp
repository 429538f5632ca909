#include "platform/capture_terminals.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::mutex& record_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Field 22 of /proc/{pid}/stat: when the process started, in clock ticks since boot. A
// process id that was reused by a later process has another start time.
std::optional<unsigned long long> start_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    // Fields 3 to 21 come before the start time.
    for (int i = 3; i <= 21; ++i) fields >> field;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    return ticks;
}

}  // namespace

std::filesystem::path capture_terminal_record() {
    return "tmp/capture_terminals";
}

void register_capture_terminal(pid_t pid, const std::filesystem::path& record) {
    auto started = start_time(pid);
    if (!started) return;  // already gone
    std::lock_guard lock(record_mutex());
    if (record.has_parent_path()) std::filesystem::create_directories(record.parent_path());
    std::ofstream out(record, std::ios::app);
    out << pid << ' ' << *started << '\n';
}

void end_registered_capture_terminals(const std::filesystem::path& record) {
    std::lock_guard lock(record_mutex());
    std::ifstream in(record);
    pid_t pid = 0;
    unsigned long long started = 0;
    while (in >> pid >> started) {
        if (pid <= 1 || start_time(pid) != started) continue;
        if (getpgid(pid) == pid) {
            kill(-pid, SIGTERM);
        } else {
            kill(pid, SIGTERM);
        }
    }
    in.close();
    std::error_code ignored;
    std::filesystem::remove(record, ignored);
}
