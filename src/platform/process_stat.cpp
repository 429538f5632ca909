#include "platform/process_stat.hpp"

#include <fstream>
#include <sstream>
#include <string>

std::optional<ProcessStat> process_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The command name (field 2) may hold blanks and parentheses; the fields after it do not.
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(after_name + 2));
    ProcessStat found;
    fields >> found.state >> found.parent;
    std::string skipped;
    // Fields 5 to 21 come before the start time.
    for (int i = 5; i <= 21; ++i) fields >> skipped;
    if (!(fields >> found.start_time)) return std::nullopt;
    return found;
}
