/*
 * Hands out named spdlog loggers that all write through one distributing sink, which is made on
 * first use.
 */
#include "platform/logging.hpp"

#include <spdlog/sinks/dist_sink.h>

#include <mutex>

std::shared_ptr<spdlog::sinks::sink> shared_log_sink() {
    static auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    return sink;
}

std::shared_ptr<spdlog::logger> named_logger(const std::string& name) {
    static std::mutex mutex;
    // The lock joins look-up and registration, so two threads asking for a new name never both
    // create it.
    std::lock_guard lock(mutex);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, shared_log_sink());
    logger->set_level(spdlog::level::debug);
    logger->flush_on(spdlog::level::debug);
    spdlog::register_logger(logger);
    return logger;
}
