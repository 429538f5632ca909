#pragma once

#include <atomic>
#include <cstdint>

// The progress of the latest flash job, shared by every sequencer. All of it is atomic: the
// percentage is read from any thread, and a new sequencer resets the counters while an earlier
// job may still be counting.
struct FlashProgress {
    std::atomic<std::uint64_t> TOTAL_SIZE{0};
    std::atomic<std::uint64_t> TOTAL_SIZE_SENT{0};
    std::atomic<int> PROGRESS_STATUS{0};
};

FlashProgress& flash_progress();

// The progress percentage of the latest flash job, from 0 to 100.
int progress_value();

// Starts a new job: no bytes counted, nothing sent, 0 percent.
void reset_flash_progress();

// Counts bytes handed to the port and recomputes the percentage from the job total.
void record_bytes_sent(std::uint64_t count);
