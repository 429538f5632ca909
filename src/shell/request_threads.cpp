#include "shell/request_threads.hpp"

#include <system_error>
#include <thread>

ThreadPerRequest::ThreadPerRequest() : active_(std::make_shared<Active>()) {}

void ThreadPerRequest::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(active_->mutex);
        ++active_->count;
    }
    auto run = [active = active_](const std::function<void()>& work) {
        work();
        std::lock_guard lock(active->mutex);
        if (--active->count == 0) active->idle.notify_all();
    };
    try {
        std::thread(run, task).detach();
    } catch (const std::system_error&) {
        // No thread to be had: serve this one connection on the listening thread.
        run(task);
    }
}

void ThreadPerRequest::shutdown() {
    std::unique_lock lock(active_->mutex);
    active_->idle.wait(lock, [this] { return active_->count == 0; });
}
