#include "uart_morvex/flash_progress.hpp"

#include "platform/console.hpp"

#include <algorithm>

FlashProgress& flash_progress() {
    static FlashProgress progress;
    return progress;
}

int progress_value() {
    return flash_progress().PROGRESS_STATUS.load();
}

void reset_flash_progress() {
    FlashProgress& progress = flash_progress();
    progress.TOTAL_SIZE = 0;
    progress.TOTAL_SIZE_SENT = 0;
    progress.PROGRESS_STATUS = 0;
}

void record_bytes_sent(std::uint64_t count) {
    FlashProgress& progress = flash_progress();
    const std::uint64_t sent = progress.TOTAL_SIZE_SENT += count;
    const std::uint64_t total = progress.TOTAL_SIZE;
    if (total == 0) {
        console_line("Exception occur: division by zero");
        return;
    }
    // The bytes sent include protocol framing and headers that the job total leaves out, so the
    // raw ratio overshoots; the UI is promised a percentage.
    const double percent = static_cast<double>(sent) / static_cast<double>(total) * 100.0;
    progress.PROGRESS_STATUS = static_cast<int>(std::clamp(percent, 0.0, 100.0));
}
