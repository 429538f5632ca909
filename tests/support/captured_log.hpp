#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>

// Every log record of the process while it lives, as the run log and the console get them
// (all loggers share one set of destinations). Safe to read while request threads log.
class CapturedLog {
  public:
    explicit CapturedLog(const std::string& pattern = "%v");
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // The records so far, each formatted by the pattern and ended by a line feed.
    std::string text() const;

  private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};
