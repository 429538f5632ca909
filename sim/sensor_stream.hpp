#pragma once

#include "board_stream/capture_writer.hpp"
#include "board_stream/data_stream.hpp"
#include "packet_socket.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Where the board's data stream goes while the sensor runs.
struct StreamOutputs {
    // Sends the frames out of this network interface when not empty.
    std::string interface;
    // Writes them into rotating capture files here when not empty, as the capture tool would.
    std::string pcap_dir;
    std::int64_t size_limit = 150'000'000;
};

// The running sensor: streams a configuration's data packets in real time, at its frame rate
// and chirp timing, on a thread of its own, while the command line keeps answering.
class SensorStream {
  public:
    // Opens the interface at once (it needs CAP_NET_RAW, which a caller may drop later);
    // the stream's source MAC address becomes the interface's own.
    SensorStream(StreamOptions options, StreamOutputs outputs);
    ~SensorStream();
    SensorStream(const SensorStream&) = delete;
    SensorStream& operator=(const SensorStream&) = delete;

    // Starts streaming `params` from sequence number 0, ending a stream that runs. Throws
    // std::invalid_argument when the configuration describes no stream.
    void start(const ConfigParams& params, ChirpPattern pattern);
    // Ends the stream, if one runs, and reports what it sent.
    void stop();
    bool running() const { return thread_.joinable(); }

  private:
    using Clock = std::chrono::steady_clock;

    // Sends every packet at its time stamp: `start_time` on the stream's clock is `started`.
    void run(double start_time, Clock::time_point started);
    void send(Bytes frame, double timestamp);
    // Sleeps until `moment`; false when the stream is stopped first.
    bool wait_until(Clock::time_point moment);

    StreamOptions options_;
    StreamOutputs outputs_;
    std::unique_ptr<PacketSocket> socket_;
    std::unique_ptr<DataStream> stream_;
    std::unique_ptr<RotatingCaptureWriter> writer_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<std::int64_t> packets_sent_{0};
    std::atomic<std::int64_t> frames_sent_{0};
};
