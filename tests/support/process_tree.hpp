#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A process as seen at one moment: later, a process that got the same id is not taken for it.
struct SeenProcess {
    pid_t pid = 0;
    unsigned long long start_time = 0;
    std::string command;  // its argument vector, joined by blanks
};

// The processes below `pid` (its children, theirs, ...), whatever session or process group
// they went into, as they run now.
std::vector<SeenProcess> descendants(pid_t pid);

// True while that very process runs; one that ended but was not yet collected by its parent
// runs no more.
bool still_runs(const SeenProcess& process);
