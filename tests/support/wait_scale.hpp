#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

// Sanitizer builds run the same code several times slower. TEST_WAIT_SCALE (a factor, 1 when
// unset) stretches the waits of the test helpers there, so that a wait stays a bound on a
// fault rather than on the build's speed.
inline double wait_scale() {
    static const double scale = [] {
        const char* text = std::getenv("TEST_WAIT_SCALE");
        const double value = text ? std::strtod(text, nullptr) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return scale;
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        static_cast<double>(wait.count()) * wait_scale()));
}
