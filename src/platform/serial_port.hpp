#pragma once

#include "platform/byte_stream.hpp"

#include <string>

// A serial device opened raw, 8N1, no flow control, DTR and RTS asserted, at any baud rate.
// Pseudo-terminals work too: their refusal of modem-line and speed requests is not an error.
class SerialPort : public ByteStream {
  public:
    // Throws LinkError carrying the system's reason when the device cannot be opened.
    SerialPort(const std::string& path, int baud_rate);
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
    // Waits until every written byte has left.
    void drain();

    bool is_open() const { return fd_ >= 0; }
    void close();

  private:
    void configure();

    std::string path_;
    int baud_rate_;
    int fd_ = -1;
};
