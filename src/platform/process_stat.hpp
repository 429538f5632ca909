#pragma once

#include <sys/types.h>

#include <optional>

// What the kernel tells of a running process (/proc/{pid}/stat).
struct ProcessStat {
    char state = '?';  // 'R', 'S', ...; 'Z' for one that ended and waits for its parent
    pid_t parent = 0;
    // When it started, in clock ticks since boot: a process id that a later process reused
    // comes with another start time.
    unsigned long long start_time = 0;
};

// Nothing when no process has that id.
std::optional<ProcessStat> process_stat(pid_t pid);
