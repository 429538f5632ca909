/*
 * Links the board stream to tests: write_capture records a generated stream into rotating capture
 * files, while drain and pushed_frame_numbers empty a push queue into a vector of messages or of
 * their frame numbers.
 */
#pragma once

#include "board_stream/capture_writer.hpp"
#include "board_stream/data_stream.hpp"
#include "platform/json.hpp"
#include "platform/safe_queue.hpp"

#include <filesystem>
#include <vector>

// Writes `frames` frames of the board's stream into DIR/output.pcap, output.pcap1, ...
inline void write_capture(const std::filesystem::path& dir, const ConfigParams& params,
                          StreamOptions options, int frames, std::int64_t size_limit = 150'000'000,
                          ChirpPattern pattern = {}) {
    RotatingCaptureWriter writer(dir, size_limit);
    DataStream stream(params, std::move(options), pattern);
    for (int f = 0; f < frames; ++f) {
        // Each frame the stream produces goes to the writer with its own timestamp, in order.
        stream.next_frame([&](Bytes frame, double time) { writer.write(frame, time); });
    }
}

// Everything pushed so far, in order.
inline std::vector<Json> drain(SafeQueue<Json>& queue) {
    std::vector<Json> messages;
    while (auto message = queue.try_get()) messages.push_back(std::move(*message));
    return messages;
}

inline std::vector<std::int64_t> pushed_frame_numbers(SafeQueue<Json>& queue) {
    std::vector<std::int64_t> frames;
    // Each message's first element must hold frameNum, or at() throws; the queue is left empty
    // either way.
    for (const Json& message : drain(queue)) frames.push_back(message.at(0).at("frameNum"));
    return frames;
}
