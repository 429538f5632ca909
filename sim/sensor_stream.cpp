/*
 * Runs a data stream on a worker thread, pacing each packet to its time stamp and giving it to a
 * packet socket, a capture writer, or both. start builds a fresh DataStream and optional writer,
 * then launches run. stop sets stopping_ under the mutex, wakes the condition variable and joins,
 * and only then destroys the stream and writer the thread was using. The thread notices a stop at
 * the next packet's wait.
 */
#include "sensor_stream.hpp"

#include "platform/console.hpp"

namespace {

double seconds_since_epoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Waking up costs more than sending a packet early by less than this.
constexpr auto SHORTEST_SLEEP = std::chrono::milliseconds(1);

}  // namespace

SensorStream::SensorStream(StreamOptions options, StreamOutputs outputs)
    : options_(std::move(options)), outputs_(std::move(outputs)) {
    if (!outputs_.interface.empty()) {
        socket_ = std::make_unique<PacketSocket>(outputs_.interface);
        options_.addresses.source_mac = socket_->mac();
    }
}

SensorStream::~SensorStream() {
    stop();
}

void SensorStream::start(const ConfigParams& params, ChirpPattern pattern) {
    stop();
    StreamOptions options = options_;
    // Wall-clock seconds stamp the packets, while the steady clock read right after measures the
    // pacing, so a jump of the wall clock neither stalls nor rushes them.
    options.start_time = seconds_since_epoch();
    const Clock::time_point started = Clock::now();
    stream_ = std::make_unique<DataStream>(params, options, pattern);
    if (!outputs_.pcap_dir.empty())
        writer_ = std::make_unique<RotatingCaptureWriter>(outputs_.pcap_dir, outputs_.size_limit);
    stopping_ = false;
    packets_sent_ = 0;
    frames_sent_ = 0;
    console_line("board-sim: sensor started,", stream_->packets_per_frame(),
                 "packets a frame every", stream_->frame_period() * 1000, "ms");
    thread_ =
        std::thread([this, start_time = options.start_time, started] { run(start_time, started); });
}

void SensorStream::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    writer_.reset();
    stream_.reset();
    console_line("board-sim: sensor stopped after", frames_sent_.load(), "frames,",
                 packets_sent_.load(), "packets sent");
}

bool SensorStream::wait_until(Clock::time_point moment) {
    std::unique_lock lock(mutex_);
    // A moment less than a millisecond ahead is not waited for at all, and the packet goes out
    // slightly early.
    if (moment - Clock::now() > SHORTEST_SLEEP)
        wake_.wait_until(lock, moment, [this] { return stopping_; });
    return !stopping_;
}

void SensorStream::send(Bytes frame, double timestamp) {
    if (socket_) socket_->send(frame);
    if (writer_) writer_->write(frame, timestamp);
    ++packets_sent_;
}

void SensorStream::run(double start_time, Clock::time_point started) {
    // Example: a packet stamped 0.25 s after start_time is due 250 ms after started.
    auto due = [&](double timestamp) {
        return started + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(timestamp - start_time));
    };
    try {
        bool running = true;
        while (running) {
            stream_->next_frame([&](Bytes frame, double timestamp) {
                // Once running is false it stays false, so the frame's remaining packets are
                // skipped without waiting and the frame is not counted.
                running = running && wait_until(due(timestamp));
                if (running) send(frame, timestamp);
            });
            if (writer_) writer_->flush();
            if (running) ++frames_sent_;
        }
    } catch (const std::exception& error) {
        console_line("board-sim: stream ended:", error.what());
    }
}
