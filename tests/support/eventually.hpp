#pragma once

#include "support/wait_scale.hpp"

#include <chrono>
#include <thread>

// Polls `condition` until it holds or `timeout` (stretched by TEST_WAIT_SCALE) passes; returns
// its last value.
template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
