#pragma once

#include <thread>

// Standard output as a terminal paused with Ctrl-S looks to the program: a pipe that is full
// and that nobody reads, so every write to it blocks. The destructor reads the pipe empty,
// which lets blocked writers finish, and gives the old standard output back.
class StuckStdout {
  public:
    StuckStdout();
    ~StuckStdout();
    StuckStdout(const StuckStdout&) = delete;
    StuckStdout& operator=(const StuckStdout&) = delete;

  private:
    int saved_stdout_ = -1;
    int read_end_ = -1;
};
