/*
 * Wraps a Boost.Beast WebSocket stream on a private io_context that runs only while a call waits.
 * Connect, handshake, read and close are each an async operation driven by run_until up to a
 * deadline stretched by wait_scale. Impl keeps the state between calls: whether the handshake
 * upgraded, whether a read is still outstanding and whether the connection has ended. A read that
 * times out leaves its handler queued, and the next read waits on that same one instead of
 * starting another.
 */
#include "support/ws_test_client.hpp"

#include "support/wait_scale.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <functional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct WsTestClient::Impl {
    // Runs the loop until `done` holds or the time is up; true when `done` holds.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + scaled(timeout);
        // restart is needed because an earlier wait may have left the context stopped after it ran
        // out of work.
        loop.restart();
        while (!done() && Clock::now() < deadline) {
            // No handler run and a stopped context means no work is left, so nothing could make
            // `done` true before the deadline.
            if (loop.run_one_until(deadline) == 0 && loop.stopped()) break;
        }
        return done();
    }

    asio::io_context loop;
    websocket::stream<beast::tcp_stream> ws{loop};
    websocket::response_type handshake_answer;
    bool upgraded = false;

    beast::flat_buffer buffer;
    bool read_pending = false;
    bool read_done = false;
    beast::error_code read_error;
    bool ended = false;
    bool last_was_text = false;
};

WsTestClient::WsTestClient(int port, const Request& request, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
    auto& ws = impl_->ws;
    const tcp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port));
    bool connected = false;
    beast::error_code error;
    beast::get_lowest_layer(ws).async_connect(server, [&](beast::error_code e) {
        error = e;
        connected = true;
    });
    // On a timeout or failed connect upgraded stays false, and read and close then return at once.
    if (!impl_->run_until([&] { return connected; }, timeout) || error) return;

    if (request.origin) {
        ws.set_option(websocket::stream_base::decorator(
            [origin = *request.origin](websocket::request_type& upgrade) {
                upgrade.set(http::field::origin, origin);
            }));
    }
    const std::string host = request.host.value_or("127.0.0.1:" + std::to_string(port));
    bool answered = false;
    ws.async_handshake(impl_->handshake_answer, host, "/", [&](beast::error_code e) {
        error = e;
        answered = true;
    });
    impl_->run_until([&] { return answered; }, timeout);
    // The answer object given to the handshake is kept, so handshake_status() can report the
    // status a refusing server sent.
    impl_->upgraded = answered && !error;
}

WsTestClient::~WsTestClient() = default;

int WsTestClient::handshake_status() const {
    return impl_->upgraded ? 101 : static_cast<int>(impl_->handshake_answer.result_int());
}

std::optional<std::string> WsTestClient::read(std::chrono::milliseconds timeout) {
    auto& impl = *impl_;
    if (!impl.upgraded || impl.ended) return std::nullopt;
    // Only a new read clears the buffer; when the previous read timed out it is still pending, and
    // this call waits for it.
    if (!impl.read_pending) {
        impl.read_pending = true;
        impl.read_done = false;
        impl.buffer.clear();
        impl.ws.async_read(impl.buffer, [&impl](beast::error_code e, std::size_t) {
            impl.read_error = e;
            impl.read_done = true;
        });
    }
    if (!impl.run_until([&impl] { return impl.read_done; }, timeout)) return std::nullopt;
    impl.read_pending = false;
    if (impl.read_error) {
        // Any read error, a close frame from the server included, ends the client; close_code()
        // then gives the code from that frame.
        impl.ended = true;
        return std::nullopt;
    }
    impl.last_was_text = impl.ws.got_text();
    return beast::buffers_to_string(impl.buffer.data());
}

bool WsTestClient::last_was_text() const {
    return impl_->last_was_text;
}

bool WsTestClient::ended() const {
    return impl_->ended;
}

int WsTestClient::close_code() const {
    return static_cast<int>(impl_->ws.reason().code);
}

void WsTestClient::close() {
    auto& impl = *impl_;
    if (!impl.upgraded || impl.ended) return;
    bool closed = false;
    impl.ws.async_close(websocket::close_code::normal, [&](beast::error_code) { closed = true; });
    // Waiting also for an outstanding read lets its handler finish while the loop still runs; the
    // close handler's error is ignored.
    impl.run_until([&] { return closed && (!impl.read_pending || impl.read_done); },
                   std::chrono::seconds(5));
    impl.ended = true;
    drop();
}

void WsTestClient::drop() {
    beast::error_code ignored;
    // The error is ignored so that closing an already closed socket does not throw.
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
    impl_->ended = true;
}
