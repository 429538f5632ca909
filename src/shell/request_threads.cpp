/*
 * Counts the running request tasks under a mutex so that shutdown can wait for them, while each
 * task runs on a thread made by the starter.
 */
#include "shell/request_threads.hpp"

#include <system_error>
#include <thread>

void ThreadPerRequest::start_detached(std::function<void()> task) {
    std::thread(std::move(task)).detach();
}

ThreadPerRequest::ThreadPerRequest(ThreadStarter start_thread)
    : start_thread_(std::move(start_thread)), active_(std::make_shared<Active>()) {}

void ThreadPerRequest::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(active_->mutex);
        // The count rises before the thread starts, so shutdown cannot miss a task. The Active
        // block is shared with each task, so it outlives this object while a detached thread still
        // runs.
        ++active_->count;
    }
    auto run = [active = active_](const std::function<void()>& work) {
        work();
        std::lock_guard lock(active->mutex);
        if (--active->count == 0) active->idle.notify_all();
    };
    try {
        start_thread_([run, task] { run(task); });
    } catch (const std::system_error&) {
        // No thread to be had: the server refuses a connection handed to it on this thread.
        run(task);
    }
}

void ThreadPerRequest::shutdown() {
    std::unique_lock lock(active_->mutex);
    active_->idle.wait(lock, [this] { return active_->count == 0; });
}
