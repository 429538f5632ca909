#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

// Every logger writes to one shared set of destinations, so loggers made before the run log
// exists still reach it once it is set up.
std::shared_ptr<spdlog::sinks::sink> shared_log_sink();

// The logger of that name on the shared destinations ("root" is the default logger).
std::shared_ptr<spdlog::logger> named_logger(const std::string& name);

inline std::shared_ptr<spdlog::logger> backend_logger() {
    return named_logger("visualizer-backend");
}
inline std::shared_ptr<spdlog::logger> root_logger() {
    return named_logger("root");
}

// The HTTP server's own logger: its request lines and the failures that end a request.
inline std::shared_ptr<spdlog::logger> webserver_logger() {
    return named_logger("webserver");
}
