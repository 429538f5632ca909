#pragma once

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// Serves every connection on a thread of its own, so a request that runs for minutes (a
// flash job) never holds up another (its progress poll). The threads are detached: they never
// keep the process alive, and shutdown() waits for those still running.
class ThreadPerRequest : public httplib::TaskQueue {
  public:
    ThreadPerRequest();
    void enqueue(std::function<void()> task) override;
    void shutdown() override;

  private:
    struct Active {
        std::mutex mutex;
        std::condition_variable idle;
        int count = 0;
    };
    std::shared_ptr<Active> active_;
};
