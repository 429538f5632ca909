#pragma once

#include "platform/safe_queue.hpp"
#include "platform/serial_port.hpp"
#include "platform/wake_signal.hpp"
#include "platform/worker_thread.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

enum class SerialState : int {
    IDLE = 1,
    TRANSMITTING_CMD = 2,
    CMDS_TRANSMITTED = 3,
    RECEIVING = 4,
    FRAME_RECEIVED = 5,
};

// Appended to the frame-data log when a capture ends.
inline constexpr const char* DATA_CAPTURE_END_MARKER =
    "\n\n<-----------------[ DATA CAPTURE END ]----------------->\n\n";

// The worker that owns the board's command UART. It writes the commands queued on its in-queue,
// one per turn, and hands every received chunk to its out-queue as ISO-8859-1 text (held one char
// per byte, so the chunk's bytes are the string's bytes). While a capture path is set, the raw
// received bytes are also appended to that file.
class serial_interface {
  public:
    serial_interface(std::string com_port, int baud_rate, SafeQueue<std::string>& data_out_queue,
                     SafeQueue<std::string>& data_in_queue);
    ~serial_interface();
    serial_interface(const serial_interface&) = delete;
    serial_interface& operator=(const serial_interface&) = delete;

    // Opens the port; on failure the worker simply stays without one.
    void open();
    bool is_open() const;

    // Starts the loop on a thread of its own; call once, after is_open() said true.
    void start();
    bool is_alive() const { return thread_.is_alive(); }
    void join() { thread_.join(); }

    bool stop_serial() const { return stop_serial_; }
    void set_stop_serial(bool value);
    void stop() { set_stop_serial(true); }

    std::optional<std::string> dump() const;
    void set_dump(std::optional<std::string> path);

    SerialState serial_state() const { return serial_state_; }
    void set_serial_state(SerialState state);

    // Waits until the loop handles a chunk received after this call began; false on timeout.
    bool wait_for_received_chunk(std::chrono::steady_clock::duration timeout);

    // Writes from another thread straight to the port, bypassing the command queue. False when
    // the port did not take every byte within `timeout` or the worker was told to stop meanwhile.
    bool write_direct(std::string_view bytes, std::chrono::steady_clock::duration timeout);

    // The body of the worker's thread.
    void run();

  private:
    void turn();
    // Sleeps until the board sends, a command is queued or a stop is asked for.
    void wait_for_work();
    void transmit(const std::string& cmd);
    void switch_speed(const std::string& cmd);
    void receive(std::size_t waiting);
    void capture(const std::string& bytes);
    void end_capture();

    const std::string com_port_;
    const int baud_rate_;
    SafeQueue<std::string>& data_out_queue_;
    SafeQueue<std::string>& data_in_queue_;
    // Raised by every command put on the in-queue and by a stop.
    WakeSignal wake_;
    SafeQueue<std::string>::Watch in_queue_watch_;

    // Guards the port against being closed while another thread writes to it.
    mutable std::mutex port_mutex_;
    std::unique_ptr<SerialPort> serial_port_;

    mutable std::mutex dump_mutex_;
    std::optional<std::string> dump_;

    std::atomic<bool> stop_serial_{false};
    std::atomic<SerialState> serial_state_{SerialState::IDLE};

    // Counts handled chunks so a waiting sender cannot miss a short FRAME_RECEIVED window.
    std::mutex chunk_mutex_;
    std::condition_variable chunk_seen_;
    std::uint64_t chunks_handled_ = 0;

    // Owned by the loop's thread alone.
    std::optional<std::string> last_cmd_;
    std::ofstream capture_file_;
    std::string capture_path_;

    WorkerThread thread_;
};

// Bytes shown as a Python-style byte string literal, non-printable ones escaped: b'Done\r\n'.
std::string escaped_bytes(std::string_view bytes);
