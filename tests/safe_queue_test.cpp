/*
 * Checks that SafeQueue keeps order and that a timed get either returns an item or times out. Also
 * checks that a watch callback fires on each put until unwatched, and that only the current watch
 * is ended.
 */
#include "platform/safe_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(SafeQueue, KeepsOrderAndWakesAWaitingReader) {
    SafeQueue<int> queue;
    // A get on an empty queue returns nothing once its 10 ms timeout passes.
    EXPECT_FALSE(queue.get(10ms).has_value());
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        for (int i = 0; i < 3; ++i) queue.put(i);
    });
    // Each get waits up to 2 s, which covers the writer's 20 ms delay.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.get(2s), i);
    writer.join();
    EXPECT_TRUE(queue.empty());
}

TEST(SafeQueue, EveryPutSignalsTheWatcherUntilItsWatchEnds) {
    SafeQueue<int> queue;
    int first = 0, second = 0;
    const auto watch = queue.watch([&] { ++first; });
    queue.put(1);
    queue.put(2);
    EXPECT_EQ(first, 2);
    // A watcher that took over is not ended by the old watch.
    const auto newer = queue.watch([&] { ++second; });
    // Unwatching the replaced token leaves the newer watcher in place. After both are removed,
    // puts still queue items without callbacks, so size counts all four.
    queue.unwatch(watch);
    queue.put(3);
    EXPECT_EQ(second, 1);
    queue.unwatch(newer);
    queue.put(4);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(queue.size(), 4u);
}
