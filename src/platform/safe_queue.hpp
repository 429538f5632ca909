#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// Unbounded thread-safe FIFO: put never blocks, get may wait up to a timeout.
template <class T>
class SafeQueue {
  public:
    void put(T value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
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
};
