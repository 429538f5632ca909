#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Serves every connection on a thread of its own, so a request that runs for minutes (a
// flash job) never holds up another (its progress poll). The threads are detached: they never
// keep the process alive, and shutdown() waits for those still running. When no thread can
// be made the task runs on the caller's thread, the accepting one, where LimitedServer
// refuses the connection at once.
class ThreadPerRequest : public httplib::TaskQueue {
  public:
    // Runs a task on a new detached thread; throws std::system_error when none can be made.
    using ThreadStarter = std::function<void(std::function<void()>)>;
    static void start_detached(std::function<void()> task);

    explicit ThreadPerRequest(ThreadStarter start_thread = start_detached);
    void enqueue(std::function<void()> task) override;
    void shutdown() override;

  private:
    struct Active {
        std::mutex mutex;
        std::condition_variable idle;
        int count = 0;
    };
    ThreadStarter start_thread_;
    std::shared_ptr<Active> active_;
};
