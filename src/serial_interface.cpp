/*
 * Runs the serial worker. run() calls turn() until the stop flag is set. Each turn writes at most
 * one queued command, then reads what the port holds or sleeps in poll on the port and the wake
 * signal. Each received chunk goes first to the capture file, then to the out-queue, then to the
 * chunk counter that wait_for_received_chunk watches. Other threads share the port under
 * port_mutex_, the capture path under dump_mutex_, and the atomic stop flag and state. Only a stop
 * or a LinkError ends the loop with the capture's end marker written and the port closed.
 */
#include "serial_interface.hpp"

#include "platform/console.hpp"
#include "platform/text_pieces.hpp"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Each written command holds the worker this long before any speed switch or the next read.
constexpr auto COMMAND_PAUSE = 200ms;

// "baudRate 921600\n" -> 921600. A missing or malformed number is a failure of the command,
// not of the port.
int requested_speed(const std::string& cmd) {
    std::string text = cmd;
    std::erase(text, '\n');
    auto pieces = split(text, ' ');
    // A bare "baudRate" throws std::invalid_argument, which escapes transmit and reaches run's
    // general handler, ending the worker.
    if (pieces.size() < 2) throw std::invalid_argument("no speed in command: " + text);
    std::optional<int> speed = decimal_int(pieces[1]);
    // Zero and negative speeds are refused, as are texts decimal_int cannot read.
    if (!speed || *speed <= 0)
        throw std::invalid_argument("invalid speed '" + pieces[1] + "' in command: " + text);
    return *speed;
}

// The stream keeps no reason of its own; the system's, left by the failed call, says what the
// user must mend (a full disk, a folder without rights).
std::runtime_error capture_failure(const std::string& what) {
    // errno is read here, so this must be built right after the failing stream call, before
    // anything else can change errno.
    return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

// Example: the bytes 'O','K',0x01,0xff,'\r' give b'OK\x01\xff\r'; hex has room for "\x", two
// digits and the terminating NUL.
std::string escaped_bytes(std::string_view bytes) {
    std::string out = "b'";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte >= 0x20 && byte < 0x7f) {
                    out += c;
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                    out += hex;
                }
        }
    }
    return out + "'";
}

serial_interface::serial_interface(std::string com_port, int baud_rate,
                                   SafeQueue<std::string>& data_out_queue,
                                   SafeQueue<std::string>& data_in_queue)
    : com_port_(std::move(com_port)),
      baud_rate_(baud_rate),
      data_out_queue_(data_out_queue),
      data_in_queue_(data_in_queue),
      in_queue_watch_(data_in_queue_.watch([this] { wake_.raise(); })) {}

serial_interface::~serial_interface() {
    // The thread is joined before the watch is removed and the members are destroyed, so run can
    // no longer touch them.
    stop();
    join();
    data_in_queue_.unwatch(in_queue_watch_);
}

void serial_interface::set_stop_serial(bool value) {
    stop_serial_ = value;
    // Raising the signal makes a pending poll return at once instead of waiting out its timeout.
    if (value) wake_.raise();
}

void serial_interface::open() {
    try {
        // The port is opened outside the lock so a slow open does not block writers; on LinkError
        // serial_port_ stays as it was and no success line is printed.
        auto port = std::make_unique<SerialPort>(com_port_, baud_rate_);
        std::lock_guard lock(port_mutex_);
        serial_port_ = std::move(port);
    } catch (const LinkError&) {
        return;
    }
    console_line("Successfully connected to", com_port_, "...");
}

bool serial_interface::is_open() const {
    std::lock_guard lock(port_mutex_);
    // A missing port counts as closed.
    return serial_port_ && serial_port_->is_open();
}

void serial_interface::start() {
    thread_.start([this] { run(); });
}

std::optional<std::string> serial_interface::dump() const {
    std::lock_guard lock(dump_mutex_);
    return dump_;
}

void serial_interface::set_dump(std::optional<std::string> path) {
    std::lock_guard lock(dump_mutex_);
    dump_ = std::move(path);
}

void serial_interface::set_serial_state(SerialState state) {
    serial_state_ = state;
}

bool serial_interface::wait_for_received_chunk(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(chunk_mutex_);
    // The count is taken under the lock, so any chunk handled later changes it; a state already at
    // FRAME_RECEIVED also ends the wait at once.
    std::uint64_t seen = chunks_handled_;
    return chunk_seen_.wait_for(lock, timeout, [&] {
        return chunks_handled_ != seen || serial_state_ == SerialState::FRAME_RECEIVED;
    });
}

bool serial_interface::write_direct(std::string_view bytes,
                                    std::chrono::steady_clock::duration timeout) {
    // The deadline is fixed before the lock is taken, so time spent waiting for the lock counts
    // against the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::lock_guard lock(port_mutex_);
    if (!serial_port_ || !serial_port_->is_open())
        throw LinkError("port " + com_port_ + " is not open");
    return serial_port_->write_all_while(
        bytes, [&] { return !stop_serial_ && std::chrono::steady_clock::now() < deadline; });
}

void serial_interface::run() {
    try {
        while (!stop_serial_) turn();
    } catch (const LinkError& error) {
        console_line("Serial port error on", com_port_ + ":", error.what());
    } catch (const std::exception& error) {
        // Not a port failure: leave at once, the capture file without its end marker.
        console_line("Serial worker failed:", error.what());
        capture_file_.close();
        return;
    }
    try {
        // Reached after a stop or a LinkError: the capture gets its end marker, then the port is
        // closed under the lock so that write_direct is never writing to it at that moment.
        end_capture();
    } catch (const std::exception& error) {
        console_line("Serial worker failed:", error.what());
    }
    std::lock_guard lock(port_mutex_);
    if (serial_port_) serial_port_->close();
}

void serial_interface::turn() {
    // The state goes back to IDLE on every turn, so FRAME_RECEIVED lasts only one turn; the chunk
    // counter covers that short window.
    serial_state_ = SerialState::IDLE;
    if (auto cmd = data_in_queue_.try_get()) transmit(*cmd);

    // Checked even right after a command, so a reply that arrived during the pause is read in the
    // same turn.
    std::size_t waiting = serial_port_->bytes_waiting();
    if (waiting == 0) {
        wait_for_work();
        return;
    }
    receive(waiting);
}

void serial_interface::wait_for_work() {
    // A bound on each sleep should a wake ever go astray; a few turns a second cost nothing.
    constexpr int LONGEST_SLEEP_MS = 200;
    // A command still queued (one is written per turn) or a stop: the next turn at once.
    if (stop_serial_ || !data_in_queue_.empty()) return;
    pollfd watched[] = {{serial_port_->native_handle(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    // Sleeps at most 200 ms; EINTR counts as an ordinary wake.
    int ready = ::poll(watched, 2, LONGEST_SLEEP_MS);
    if (ready < 0 && errno != EINTR)
        throw LinkError("port " + com_port_ + ": " + std::strerror(errno));
    // A port whose other end has hung up stays readable with nothing to read; wait on the
    // signal alone then, rather than turn in a busy loop.
    if (ready > 0 && (watched[0].revents & (POLLHUP | POLLERR)) &&
        serial_port_->bytes_waiting() == 0 && !(watched[1].revents & POLLIN)) {
        ::poll(&watched[1], 1, LONGEST_SLEEP_MS);
    }
    // Cleared after each wait so an earlier raise cannot end the next poll early; a command or
    // stop raised meanwhile is still found through the queue and the flag on the next turn.
    wake_.clear();
}

void serial_interface::transmit(const std::string& cmd) {
    console_line("Command to device :", cmd);
    serial_state_ = SerialState::TRANSMITTING_CMD;
    // A board that stopped reading must not keep the worker from its stop flag.
    if (!serial_port_->write_all_while(cmd, [this] { return !stop_serial_; })) return;
    last_cmd_ = cmd;
    std::this_thread::sleep_for(COMMAND_PAUSE);
    // Any command containing "baudRate" goes out at the old speed, and the port switches only
    // after the pause.
    if (cmd.find("baudRate") != std::string::npos) switch_speed(cmd);
    serial_state_ = SerialState::CMDS_TRANSMITTED;
}

void serial_interface::switch_speed(const std::string& cmd) {
    int speed = requested_speed(cmd);
    serial_port_->set_baud_rate(speed);
}

void serial_interface::receive(std::size_t waiting) {
    serial_state_ = SerialState::FRAME_RECEIVED;
    // The buffer is sized to the reported count; read_some may return fewer bytes, so 64 waiting
    // and 40 read gives a 40-byte chunk.
    std::string bytes(waiting, '\0');
    std::size_t got =
        serial_port_->read_some(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0ms);
    bytes.resize(got);
    if (bytes.empty()) return;
    // Replies are logged only once some command has been sent.
    if (last_cmd_) console_line("Recieved Status for " + *last_cmd_ + "::", escaped_bytes(bytes));
    // Capture comes first, so a capture failure throws before the chunk is queued or counted.
    capture(bytes);
    data_out_queue_.put(bytes);
    {
        std::lock_guard lock(chunk_mutex_);
        ++chunks_handled_;
    }
    // The notification goes out after the lock is released, and only after the chunk is on the
    // out-queue.
    chunk_seen_.notify_all();
}

void serial_interface::capture(const std::string& bytes) {
    std::optional<std::string> path = dump();
    if (!path) {
        // Clearing the path closes the open capture with its marker, but only when the next chunk
        // arrives.
        end_capture();
        return;
    }
    // A new path ends the previous capture so each log keeps its own data and end marker.
    if (capture_file_.is_open() && capture_path_ != *path) end_capture();
    if (!capture_file_.is_open()) {
        // Append mode means that reopening a path adds to its end, after any earlier marker.
        capture_file_.open(*path, std::ios::binary | std::ios::app);
        if (!capture_file_) throw capture_failure("could not open capture file " + *path);
        capture_path_ = *path;
    }
    capture_file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing each chunk keeps the file complete up to the last chunk even if the worker dies
    // later.
    capture_file_.flush();
    if (!capture_file_) throw capture_failure("could not write capture file " + *path);
}

void serial_interface::end_capture() {
    if (!capture_file_.is_open()) return;
    capture_file_.close();
    // The marker is appended by reopening the closed file in append mode.
    std::ofstream file(capture_path_, std::ios::binary | std::ios::app);
    file << DATA_CAPTURE_END_MARKER;
    file.flush();
    if (!file) throw capture_failure("could not write capture file " + capture_path_);
}
