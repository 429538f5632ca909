#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The thread of a long-lived worker: started once, asked whether it still runs, and joined by
// whoever stops the worker, from any thread and more than once. Its owner joins it before the
// thread's objects go away.
class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread() { join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void start(std::function<void()> body) {
        // A stop on another thread may be joining while the thread is being made.
        std::lock_guard lock(join_mutex_);
        started_ = true;
        thread_ = std::thread([this, body = std::move(body)] {
            body();
            finished_ = true;
        });
    }

    bool is_alive() const { return started_ && !finished_; }

    void join() {
        std::lock_guard lock(join_mutex_);
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::thread thread_;
    std::mutex join_mutex_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
};
