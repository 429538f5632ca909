/*
 * Appends each started capture terminal's process id and start time to a record file in the
 * working directory. Later it reads the record back, sends SIGTERM to the entries still running
 * and deletes the file.
 */
#include "platform/capture_terminals.hpp"

#include "platform/process_stat.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Serialises appends and the read-then-remove of the record within this process.
std::mutex& record_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<unsigned long long> start_time(pid_t pid) {
    const auto stat = process_stat(pid);
    if (!stat) return std::nullopt;
    return stat->start_time;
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
        // Skipping ids 0 and 1 keeps kill from reaching the caller's own group or, as -1, every
        // process. A different start time means the id now belongs to another process.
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
