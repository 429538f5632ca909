#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// An X server of the test's own (Xvfb) on a display number that was free, so that programs
// opening a window (xterm) run without a desktop. DISPLAY names it while this lives.
class VirtualDisplay {
  public:
    // Throws when Xvfb cannot start.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
    std::optional<std::string> previous_;
};
