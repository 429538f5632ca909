#include "platform/safe_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(SafeQueue, KeepsOrderAndWakesAWaitingReader) {
    SafeQueue<int> queue;
    EXPECT_FALSE(queue.get(10ms).has_value());
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        for (int i = 0; i < 3; ++i) queue.put(i);
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.get(2s), i);
    writer.join();
    EXPECT_TRUE(queue.empty());
}
