#pragma once

#include "platform/byte_stream.hpp"

#include <sys/types.h>

#include <functional>
#include <string>

// Pseudo-terminals (the virtual board, a test's line) have no line to set up; serial devices do.
bool is_pseudo_terminal(dev_t device);

// Which rules a port is held to; the device's own numbers decide unless a test says otherwise.
enum class DeviceKind { as_detected, pseudo_terminal, serial_device };

// A serial device opened raw, 8N1, no flow control, DTR and RTS asserted, at any baud rate.
// Pseudo-terminals work too: their refusal of modem-line and speed requests is not an error,
// while a serial device that refuses a setting is one.
class SerialPort : public ByteStream {
  public:
    // Throws LinkError carrying the system's reason when the device cannot be opened or set up.
    SerialPort(const std::string& path, int baud_rate, DeviceKind kind = DeviceKind::as_detected);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& path() const { return path_; }
    int baud_rate() const { return baud_rate_; }
    void set_baud_rate(int baud_rate);

    // Bytes received and not read yet.
    std::size_t bytes_waiting() const;

    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override;
    // Whatever is waiting, without waiting for more.
    std::string read_available();
    void write_all(std::string_view data) override;
    // Writes every byte, waiting for room while `keep_waiting` says so (it is asked again every
    // few milliseconds). False when it said no: a device that stopped reading holds no one for
    // good. Part of the bytes may have been written then.
    bool write_all_while(std::string_view data, const std::function<bool()>& keep_waiting);
    // Waits until every written byte has left.
    void drain();

    bool is_open() const { return fd_ >= 0; }
    // The open device, for waiting on it with poll(); -1 once closed.
    int native_handle() const { return fd_; }
    void close();

  private:
    void configure();
    // Throws the failure of a setting the device refused, unless a pseudo-terminal may refuse it.
    void check_setting(int result, const char* what) const;

    std::string path_;
    int baud_rate_;
    int fd_ = -1;
    bool pseudo_terminal_ = false;
};
