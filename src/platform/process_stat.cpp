/*
 * Reads the state, parent, CPU time and start time of a process or thread from its one-line /proc
 * stat record.
 */
#include "platform/process_stat.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::optional<ProcessStat> read_stat(const std::string& path) {
    std::ifstream in(path);
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The command name (field 2) may hold blanks and parentheses; the fields after it do not.
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) return std::nullopt;
    // Skipping ") " leaves field 3, the state, first.
    std::istringstream fields(stat.substr(after_name + 2));
    ProcessStat found;
    fields >> found.state >> found.parent;
    std::string skipped;
    // Fields 5 to 13 are skipped; fields 14 and 15 are the user and kernel ticks.
    for (int i = 5; i <= 13; ++i) fields >> skipped;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    found.cpu_ticks = user + system;
    for (int i = 16; i <= 21; ++i) fields >> skipped;
    // Field 22 is the start time; any earlier failed read also fails this one, which gives
    // nullopt.
    if (!(fields >> found.start_time)) return std::nullopt;
    return found;
}

}  // namespace

std::optional<ProcessStat> process_stat(pid_t pid) {
    return read_stat("/proc/" + std::to_string(pid) + "/stat");
}

std::optional<ProcessStat> thread_stat(pid_t pid, pid_t thread) {
    return read_stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/stat");
}
