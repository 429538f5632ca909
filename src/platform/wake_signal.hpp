#pragma once

// A level-triggered signal that poll() can wait on beside other descriptors: raised from any
// thread, it stays raised until the waiter clears it.
class WakeSignal {
  public:
    // Throws std::runtime_error with the system's reason when none can be made.
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void raise();
    void clear();
    // Readable (POLLIN) while raised.
    int fd() const { return fd_; }

  private:
    int fd_;
};
