#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// Unbounded thread-safe FIFO: put never blocks, get may wait up to a timeout. A consumer that
// waits on something else besides (a port, an event loop) can have each put signal it.
template <class T>
class SafeQueue {
  public:
    using Watch = std::uint64_t;

    void put(T value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(value));
            // Under the lock, so that no signal reaches a watcher after unwatch() returned.
            if (watcher_) watcher_();
        }
        ready_.notify_one();
    }

    // From now on every put calls `signal`, which must only signal: not block, not touch this
    // queue. One watcher at a time; a new one replaces the old.
    Watch watch(std::function<void()> signal) {
        std::lock_guard lock(mutex_);
        watcher_ = std::move(signal);
        return ++watch_;
    }

    // Ends that watch, unless another watcher has replaced it since.
    void unwatch(Watch watch) {
        std::lock_guard lock(mutex_);
        if (watch == watch_) watcher_ = nullptr;
    }

    std::optional<T> get(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [this] { return !items_.empty(); }))
            return std::nullopt;
        return pop_front();
    }

    std::optional<T> try_get() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        return pop_front();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    bool empty() const { return size() == 0; }

    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

  private:
    T pop_front() {
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    std::function<void()> watcher_;
    Watch watch_ = 0;
};
