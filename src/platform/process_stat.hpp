#pragma once

#include <sys/types.h>

#include <optional>

// What the kernel tells of a running process (/proc/{pid}/stat).
struct ProcessStat {
    char state = '?';  // 'R', 'S', ...; 'Z' for one that ended and waits for its parent
    pid_t parent = 0;
    // Processor time spent so far, in user and kernel mode together, in clock ticks.
    unsigned long long cpu_ticks = 0;
    // When it started, in clock ticks since boot: a process id that a later process reused
    // comes with another start time.
    unsigned long long start_time = 0;
};

// Nothing when no process has that id. The times are those of all its threads together.
std::optional<ProcessStat> process_stat(pid_t pid);
// The same of one thread of the process (/proc/{pid}/task/{thread}/stat); the times are the
// thread's own.
std::optional<ProcessStat> thread_stat(pid_t pid, pid_t thread);
