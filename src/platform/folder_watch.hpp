#pragma once

#include <chrono>
#include <string>

// Wakes a follower of files in one folder when any of them is written, made, moved or removed,
// so that it reads new data the moment it is there instead of polling for it.
class FolderWatch {
  public:
    // Throws std::runtime_error with the system's reason when the folder cannot be watched.
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Waits until something changed since the last wait, or `timeout` passed; false then.
    bool wait(std::chrono::milliseconds timeout);

  private:
    int fd_;
};
