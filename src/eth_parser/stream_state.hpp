#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// The state of the board's data stream, one per process: it outlives every capture parser so
// that a new parser continues where the previous one stopped. Only one parser runs at a time
// (the streaming setup stops and joins the old one first), so its thread alone touches this.
struct StreamState {
    std::int64_t seqNum = -1;
    std::int64_t badFrameNum = -1;
    std::vector<std::uint32_t> compChirpList;

    // Pacing values; a parser's first pass resets all of them but startTime.
    std::int64_t PREV_FILE_SIZE = 0;
    std::int64_t COUNT = 0;
    double DELTA_DELAY = 0;
    std::int64_t CURRENT_FRAME_PARSING = 0;
    std::int64_t FRAMES_IN_FILE = 0;
    double FILE_CAPTURE_TIME = 0;
    std::chrono::steady_clock::time_point startTime{};
};

StreamState& stream_state();
