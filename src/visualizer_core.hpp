#pragma once

#include "eth_parser/parse_configs.hpp"
#include "platform/json.hpp"
#include "platform/safe_queue.hpp"
#include "platform/worker_thread.hpp"
#include "serial_interface.hpp"
#include "version_reply.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class WebSocketServer;

// The fixed pauses of the exchanges with the board. The board is paced by these, not by its
// answers; tests shorten them.
struct CoreTimings {
    std::chrono::milliseconds ready_wait{30000};
    std::chrono::milliseconds line_pause{300};
    std::chrono::milliseconds version_wait{400};
    std::chrono::milliseconds reply_wait{500};
    std::chrono::milliseconds dump_poll{100};
    // How long a synchronised attempt waits for the board to be sending; an attempt that waits
    // longer counts as one without a reply.
    std::chrono::milliseconds received_chunk_wait{1000};
    // How long a synchronised write may wait for a board that takes no bytes; a command that is
    // not taken in time ends the relay as one that got no reply.
    std::chrono::milliseconds write_wait{2000};
};

// Drives the board's CLI over its command UART through a serial_interface worker that it owns.
// The exchanges (send_config, get_versions, send_command) run on the caller's thread while the
// core's own thread keeps the worker going and hands it the capture path.
class VisualizerCore {
  public:
    // Versions: null, the calibration-missing text, or a list of {"label", "value"} maps.
    using Versions = Json;

    explicit VisualizerCore(std::string com_port, int baudrate = 115200,
                            std::optional<std::string> dump_file = std::nullopt,
                            std::shared_ptr<WebSocketServer> websocket = nullptr,
                            CoreTimings timings = {});
    ~VisualizerCore();
    VisualizerCore(const VisualizerCore&) = delete;
    VisualizerCore& operator=(const VisualizerCore&) = delete;

    // Starts run() on the core's own thread; call once.
    void start();
    bool is_alive() const { return thread_.is_alive(); }
    // Waits for the thread to end; safe to call from several threads.
    void join() { thread_.join(); }

    // The body of the core's thread.
    void run();

    bool is_core_ready() const;
    bool stop() const { return stop_; }
    void set_stop(bool value) { stop_ = value; }

    std::optional<std::string> dump() const;
    void set_dump(std::optional<std::string> path);
    std::string config() const;
    void set_config(std::string text);
    std::string version() const;
    void set_version(std::string text);

    std::shared_ptr<serial_interface> Dataport() const;

    std::pair<ConfigParams, std::optional<std::string>> send_config(const std::string& config);
    std::pair<Versions, std::optional<std::string>> get_versions();
    // The board's reply (its ISO-8859-1 text, given as UTF-8) when it holds "Done"; "Error" when
    // only other replies came; empty text when none came.
    std::string send_command(const std::string& cmd, bool synchonized_send = false);
    static std::string generate_config(const std::string& motion);
    ConfigParams _parseAndValidateConfigFile(const std::string& config);

    const std::string com_port;
    const int baudrate;
    SafeQueue<std::string> data_to_device;
    SafeQueue<std::string> data_from_device;

  private:
    void set_ready(bool ready);
    void wait_ready();
    void keep_worker_going(serial_interface& worker);
    void _send_to_ui(const std::string& text);
    std::string take_reply();
    // One attempt of a relay: whether the command went out whole, and the reply if one came.
    struct Attempt {
        bool written = true;
        std::optional<std::string> reply;
    };
    Attempt synchronised_attempt(const std::string& cmd, int attempt);
    Attempt queued_attempt(const std::string& cmd);
    Attempt collect_reply();

    const CoreTimings timings_;
    const std::shared_ptr<WebSocketServer> websocket_;

    mutable std::mutex ready_mutex_;
    std::condition_variable ready_changed_;
    bool ready_ = false;

    std::atomic<bool> stop_{false};

    mutable std::mutex dump_mutex_;
    std::optional<std::string> dump_;

    mutable std::mutex text_mutex_;
    std::string config_;
    std::string version_;

    mutable std::mutex dataport_mutex_;
    std::shared_ptr<serial_interface> dataport_;

    WorkerThread thread_;
};
