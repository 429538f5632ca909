#pragma once

#include <atomic>
#include <cstdint>

// The progress of the latest flash job, shared by every sequencer. The job total and the bytes
// sent belong to the job's thread; the percentage is read from any thread.
struct FlashProgress {
    std::uint64_t TOTAL_SIZE = 0;
    std::uint64_t TOTAL_SIZE_SENT = 0;
    std::atomic<int> PROGRESS_STATUS{0};
};

FlashProgress& flash_progress();

// The progress percentage of the latest flash job, from 0 to 100.
int progress_value();

// Starts a new job: no bytes counted, nothing sent, 0 percent.
void reset_flash_progress();

// Counts bytes handed to the port and recomputes the percentage from the job total.
void record_bytes_sent(std::uint64_t count);
