/*
 * Reads the process table from /proc to find a process's descendants through their parent links,
 * and later tells whether one still runs, comparing start times so that a reused process id does
 * not match.
 */
#include "support/process_tree.hpp"

#include "platform/process_stat.hpp"
#include "support/scratch_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

std::string command_of(pid_t pid) {
    std::string command = file_content("/proc/" + std::to_string(pid) + "/cmdline");
    // The argument vector comes NUL-separated; blanks join it for display.
    std::replace(command.begin(), command.end(), '\0', ' ');
    return command;
}

}  // namespace

std::vector<SeenProcess> descendants(pid_t pid) {
    std::multimap<pid_t, SeenProcess> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t child = std::stoi(name);
        const auto stat = process_stat(child);
        // Processes that vanished in the meantime, and zombies, are skipped.
        if (!stat || stat->state == 'Z') continue;
        children.emplace(stat->parent, SeenProcess{child, stat->start_time, command_of(child)});
    }
    std::vector<SeenProcess> found;
    // Depth-first walk from pid: each child found becomes a parent to search, so grandchildren and
    // deeper follow.
    std::vector<pid_t> parents{pid};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second.pid);
        }
    }
    return found;
}

bool still_runs(const SeenProcess& process) {
    const auto stat = process_stat(process.pid);
    return stat && stat->state != 'Z' && stat->start_time == process.start_time;
}
