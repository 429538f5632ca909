/*
 * Joins two in-memory ByteStream ends through a pair of shared channels, each a mutex-guarded byte
 * queue with a closed flag. Each end reads from one channel and writes to the other. Destroying
 * either end closes both channels, so its peer fails on its next write, and on a read once the
 * queue is drained.
 */
#include "platform/memory_pipe.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// One direction of the pipe.
struct Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::uint8_t> bytes;
    bool closed = false;

    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        ready.notify_all();
    }
};

class PipeEnd : public ByteStream {
  public:
    PipeEnd(std::shared_ptr<Channel> in, std::shared_ptr<Channel> out)
        : in_(std::move(in)), out_(std::move(out)) {}
    ~PipeEnd() override {
        in_->close();
        out_->close();
    }

    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override {
        std::unique_lock lock(in_->mutex);
        // Waits until bytes arrive, the channel closes or the timeout passes; bytes already queued
        // are still delivered after a close.
        in_->ready.wait_for(lock, timeout, [&] { return !in_->bytes.empty() || in_->closed; });
        if (in_->bytes.empty()) {
            if (in_->closed) throw LinkError("the other end of the pipe went away");
            return 0;
        }
        // A read takes at most size bytes and leaves the rest: after "abc" is written, a read of 2
        // gives "ab" and the next one gives "c".
        const std::size_t n = std::min(size, in_->bytes.size());
        std::copy_n(in_->bytes.begin(), n, data);
        in_->bytes.erase(in_->bytes.begin(), in_->bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }

    void write_all(std::string_view data) override {
        std::lock_guard lock(out_->mutex);
        if (out_->closed) throw LinkError("the other end of the pipe went away");
        out_->bytes.insert(out_->bytes.end(), data.begin(), data.end());
        out_->ready.notify_all();
    }

  private:
    std::shared_ptr<Channel> in_;
    std::shared_ptr<Channel> out_;
};

}  // namespace

std::pair<std::unique_ptr<ByteStream>, std::unique_ptr<ByteStream>> make_memory_pipe() {
    auto a_to_b = std::make_shared<Channel>();
    auto b_to_a = std::make_shared<Channel>();
    return {std::make_unique<PipeEnd>(b_to_a, a_to_b), std::make_unique<PipeEnd>(a_to_b, b_to_a)};
}
