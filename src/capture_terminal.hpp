#pragma once

#include "platform/child_process.hpp"
#include "platform/worker_thread.hpp"

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// The capture terminal: a window of the terminal program that runs the capture tool as root,
// writing the board's UDP stream into the capture folder, for as long as the capture marker
// file exists.

inline constexpr const char* CAPTURE_FOLDER = "./OutputPcap";
// Whoever wants every running capture to end deletes this file; its content is never read.
inline constexpr const char* CAPTURE_MARKER_FILE = "./tmp/test.sh";

// Creates the empty marker, replacing any file of that name, and its folder when missing;
// throws std::runtime_error with the reason when it cannot.
void create_capture_marker();

class PacketCaptureTerminal {
  public:
    static constexpr const char* DEFAULT_HOST = "192.168.0.195";

    // Stores the values and prepares the capture folder: made when missing, emptied of every
    // entry not beginning with a dot otherwise, and writable by the capture tool's user.
    // std::invalid_argument when `hostId` is not a plain host name or address.
    // With `liveView`, the tool writes every packet out as it is captured, so that a follower
    // of the growing file sees it at once; the command is otherwise the same.
    PacketCaptureTerminal(std::string comport, std::string baudrate, std::string ehtport,
                          std::string hostId = DEFAULT_HOST, bool liveView = false);
    PacketCaptureTerminal(const PacketCaptureTerminal&) = delete;
    PacketCaptureTerminal& operator=(const PacketCaptureTerminal&) = delete;

    // Starts `run` on the terminal's own thread; a capture terminal runs once.
    void start();
    bool is_alive() const { return thread_.is_alive(); }
    void join() { thread_.join(); }

    // The thread's body: opens the terminal, waits while the marker exists, closes it again.
    void run();
    // Opens the terminal and keeps its process id; false when it could not be started.
    bool main();
    // Starts the terminal with the capture command; its process id, or nothing (after the two
    // failure lines) when the terminal program cannot be started.
    std::optional<pid_t> runTcpDump();
    // SIGTERM to the terminal process alone, unless it has already ended; then waits for it.
    void killed();

    // The terminal program and its arguments: it runs the capture tool through sudo and nice
    // with the interface and the host as single words of the tool's own.
    std::vector<std::string> terminal_command() const;
    // Known once the terminal has been started.
    std::optional<pid_t> processPid() const;

    const std::string comport;
    const std::string baudrate;
    const std::string ethport;
    const std::string hostId;
    const std::string buffersize = "1048576";
    const std::string packetsize = "2048";
    const std::string packetperfile = "150";
    const bool liveView;

  private:
    // True once the window has ended on its own; it is reaped then, and its id may be reused.
    bool window_ended();
    void report_early_end() const;

    std::atomic<pid_t> process_pid_{-1};
    // Owned by the object's thread.
    bool window_reaped_ = false;
    HeldPipes pipes_;
    std::atomic<bool> started_{false};
    WorkerThread thread_;
};
