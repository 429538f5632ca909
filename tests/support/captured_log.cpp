/*
 * Adds a ring buffer sink to the process's shared distributing sink for the object's lifetime, so
 * a test can read recent log records back as text.
 */
#include "support/captured_log.hpp"

#include "platform/logging.hpp"

#include <spdlog/sinks/dist_sink.h>

namespace {

std::shared_ptr<spdlog::sinks::dist_sink_mt> destinations() {
    return std::static_pointer_cast<spdlog::sinks::dist_sink_mt>(shared_log_sink());
}

}  // namespace

CapturedLog::CapturedLog(const std::string& pattern)
    : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
    sink_->set_pattern(pattern);
    destinations()->add_sink(sink_);
}

CapturedLog::~CapturedLog() {
    destinations()->remove_sink(sink_);
}

std::string CapturedLog::text() const {
    std::string text;
    for (const auto& record : sink_->last_formatted()) text += record;
    return text;
}
