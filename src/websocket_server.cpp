#include "websocket_server.hpp"

#include "platform/console.hpp"
#include "platform/origin_policy.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// The pause after each send, per connection: at most about 100 messages a second each.
constexpr auto SEND_RHYTHM = 10ms;
// A client gets this long to send its upgrade request.
constexpr auto UPGRADE_REQUEST_TIMEOUT = 10s;
// On stop, connections get this long to finish their closing handshake before they are cut.
constexpr auto CLOSE_GRACE = 1s;
constexpr std::size_t UPGRADE_HEADER_LIMIT = 8 * 1024;

using UpgradeRequest = http::request<http::empty_body>;

std::string_view header_text(const UpgradeRequest& request, beast::string_view name) {
    const auto found = request.find(name);
    if (found == request.end()) return {};
    return {found->value().data(), found->value().size()};
}

// The same rules as for the REST server: only pages served from this machine may open the
// channel, and only under a loopback name, so a foreign site can reach it neither through
// the browser nor by rebinding its DNS name. The UI's own pages come from the HTTP server,
// whose origin is not this channel's.
bool handshake_allowed(const UpgradeRequest& request, const ServerAddress& channel,
                       const ServerAddress& page_server) {
    const auto host = header_text(request, "Host");
    const auto origin = header_text(request, "Origin");
    if (!origin.empty() && origin_allowed(origin, page_server)) {
        return host_allowed(host, channel);
    }
    return request_allowed(host, origin, header_text(request, "Sec-Fetch-Site"), channel);
}

std::string encode(const Json& message) {
    // Board text may carry bytes that are not UTF-8; replacing them keeps the message flowing.
    return message.dump(-1, ' ', true, Json::error_handler_t::replace);
}

struct PushConnection {
    explicit PushConnection(tcp::socket socket) : ws(std::move(socket)), pace(ws.get_executor()) {}

    void cut() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    websocket::stream<beast::tcp_stream> ws;
    asio::steady_timer pace;
    bool upgraded = false;
};

}  // namespace

struct WebSocketServer::Impl {
    explicit Impl(WebSocketServer& server) : owner(server) {}

    void run();
    asio::awaitable<void> main();
    asio::awaitable<void> accept_connections();
    asio::awaitable<void> serve(tcp::socket socket);
    asio::awaitable<bool> upgrade(PushConnection& connection);
    asio::awaitable<void> handler(std::shared_ptr<PushConnection> connection);
    asio::awaitable<void> discard_incoming(std::shared_ptr<PushConnection> connection);
    asio::awaitable<void> close_connections();
    // Sleeps until a message is put (or the connection closes, or the server stops).
    asio::awaitable<void> wait_for_message(const std::shared_ptr<PushConnection>& connection);
    void wake_one_sender();
    void forget(const std::shared_ptr<PushConnection>& connection);
    bool listen();

    WebSocketServer& owner;
    asio::io_context loop{1};
    tcp::acceptor acceptor{loop};
    asio::steady_timer stop_signal{loop, asio::steady_timer::time_point::max()};
    asio::steady_timer grace{loop};
    std::set<std::shared_ptr<PushConnection>> connections;  // touched on the loop's thread only
    // Senders asleep on an empty queue, longest asleep first; the loop's thread only.
    std::deque<std::shared_ptr<PushConnection>> idle_senders;
    SafeQueue<Json>::Watch queue_watch = 0;

    std::atomic<bool> running{false};
    std::atomic<bool> stop_event{false};
    std::atomic<int> bound_port{0};
    std::mutex thread_mutex;
    bool started = false;
    std::thread thread;
};

void WebSocketServer::Impl::run() {
    asio::co_spawn(loop, main(), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            console_line_nowait("WebSocket server failed:", error.what());
        }
    });
    loop.run();
}

bool WebSocketServer::Impl::listen() {
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(owner.host),
                                     static_cast<unsigned short>(owner.port));
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
    } catch (const boost::system::system_error& error) {
        console_line_nowait("WebSocket server cannot listen on",
                            owner.host + ":" + std::to_string(owner.port) + ":", error.what());
        beast::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    bound_port = acceptor.local_endpoint().port();
    return true;
}

asio::awaitable<void> WebSocketServer::Impl::main() {
    if (!listen()) co_return;
    console_line_nowait("WebSocket Server Started");
    running = true;
    asio::co_spawn(loop, accept_connections(), asio::detached);

    // stop() sets the flag before it wakes this wait, so a stop that came early is seen here.
    if (!stop_event) {
        beast::error_code woken;
        co_await stop_signal.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
    beast::error_code ignored;
    acceptor.close(ignored);
    co_await close_connections();
}

asio::awaitable<void> WebSocketServer::Impl::close_connections() {
    if (connections.empty()) co_return;
    for (const auto& connection : connections) {
        if (connection->upgraded) {
            connection->pace.cancel();  // its sender sees the stop and closes politely
        } else {
            connection->cut();
        }
    }
    grace.expires_after(CLOSE_GRACE);
    beast::error_code woken;  // cancelled once the last connection has gone
    co_await grace.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    for (const auto& connection : connections) connection->cut();
}

void WebSocketServer::Impl::forget(const std::shared_ptr<PushConnection>& connection) {
    connections.erase(connection);
    if (stop_event && connections.empty()) grace.cancel();
}

asio::awaitable<void> WebSocketServer::Impl::accept_connections() {
    asio::steady_timer backoff(loop);
    while (acceptor.is_open()) {
        tcp::socket socket(loop);
        beast::error_code error;
        co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, error));
        if (!error) {
            asio::co_spawn(loop, serve(std::move(socket)), asio::detached);
        } else if (acceptor.is_open()) {
            // Out of descriptors or the like: let the condition pass instead of spinning.
            backoff.expires_after(100ms);
            co_await backoff.async_wait(asio::redirect_error(asio::use_awaitable, error));
        }
    }
}

asio::awaitable<void> WebSocketServer::Impl::serve(tcp::socket socket) {
    auto connection = std::make_shared<PushConnection>(std::move(socket));
    connections.insert(connection);
    try {
        if (!stop_event && co_await upgrade(*connection)) {
            connection->upgraded = true;
            asio::co_spawn(loop, discard_incoming(connection), asio::detached);
            co_await handler(connection);
        }
    } catch (const std::exception& error) {
        console_line_nowait("WebSocket connection failed:", error.what());
    }
    connection->cut();
    forget(connection);
}

asio::awaitable<bool> WebSocketServer::Impl::upgrade(PushConnection& connection) {
    auto& stream = beast::get_lowest_layer(connection.ws);
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(UPGRADE_HEADER_LIMIT);
    beast::error_code error;
    stream.expires_after(UPGRADE_REQUEST_TIMEOUT);
    co_await http::async_read(stream, buffer, parser,
                              asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return false;
    const UpgradeRequest& request = parser.get();

    if (!handshake_allowed(request, ServerAddress{owner.host, bound_port}, owner.page_server)) {
        http::response<http::string_body> refusal{http::status::forbidden, request.version()};
        refusal.set(http::field::content_type, "text/plain");
        refusal.body() = "Forbidden: this channel serves pages of this machine only\n";
        refusal.keep_alive(false);
        refusal.prepare_payload();
        co_await http::async_write(stream, refusal,
                                   asio::redirect_error(asio::use_awaitable, error));
        co_return false;
    }

    stream.expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = CLOSE_GRACE;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    connection.ws.set_option(timeouts);
    connection.ws.auto_fragment(false);  // one message, one frame
    connection.ws.text(true);
    co_await connection.ws.async_accept(request, asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
}

asio::awaitable<void> WebSocketServer::Impl::handler(std::shared_ptr<PushConnection> connection) {
    auto& ws = connection->ws;
    beast::error_code error;
    // A connection that the client has begun to close takes no further message.
    while (!stop_event && ws.is_open()) {
        auto message = owner.data_to_send_.try_get();
        if (!message) {
            co_await wait_for_message(connection);
            continue;
        }
        const std::string text = encode(*message);
        co_await ws.async_write(asio::buffer(text),
                                asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return;  // the message is lost with the connection
        connection->pace.expires_after(SEND_RHYTHM);
        co_await connection->pace.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
    if (ws.is_open()) {
        co_await ws.async_close(websocket::close_code::going_away,
                                asio::redirect_error(asio::use_awaitable, error));
    }
}

asio::awaitable<void> WebSocketServer::Impl::wait_for_message(
    const std::shared_ptr<PushConnection>& connection) {
    // Between the empty take and this wait nothing else ran on the loop, so a put since then
    // has its wake still to come.
    idle_senders.push_back(connection);
    connection->pace.expires_at(asio::steady_timer::time_point::max());
    beast::error_code woken;
    co_await connection->pace.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    std::erase(idle_senders, connection);
}

// Each put wakes one sleeping sender, which takes a message if a busy one has not taken it
// first; a busy sender takes the next message after its pause anyway.
void WebSocketServer::Impl::wake_one_sender() {
    if (idle_senders.empty()) return;
    auto sender = std::move(idle_senders.front());
    idle_senders.pop_front();
    sender->pace.cancel();
}

// The channel carries data one way, but reading keeps pings answered and close frames seen.
asio::awaitable<void> WebSocketServer::Impl::discard_incoming(
    std::shared_ptr<PushConnection> connection) {
    beast::flat_buffer buffer;
    beast::error_code error;
    while (!error) {
        buffer.clear();
        co_await connection->ws.async_read_some(buffer, 4096,
                                                asio::redirect_error(asio::use_awaitable, error));
    }
    connection->pace.cancel();  // wake the sender so it notices at once
}

WebSocketServer::WebSocketServer(std::string host_, int port_, ServerAddress page_server_)
    : host(std::move(host_)),
      port(port_),
      page_server(std::move(page_server_)),
      impl_(std::make_unique<Impl>(*this)) {
    impl_->queue_watch = data_to_send_.watch(
        [impl = impl_.get()] { asio::post(impl->loop, [impl] { impl->wake_one_sender(); }); });
}

WebSocketServer::~WebSocketServer() {
    data_to_send_.unwatch(impl_->queue_watch);
    stop();
    join();
}

void WebSocketServer::start() {
    std::lock_guard lock(impl_->thread_mutex);
    if (impl_->started) throw std::logic_error("WebSocket server started twice");
    impl_->started = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

bool WebSocketServer::running() const {
    return impl_->running;
}

void WebSocketServer::stop() {
    impl_->stop_event = true;
    asio::post(impl_->loop, [impl = impl_.get()] { impl->stop_signal.cancel(); });
}

void WebSocketServer::join() {
    std::lock_guard lock(impl_->thread_mutex);
    if (impl_->thread.joinable()) impl_->thread.join();
}

int WebSocketServer::bound_port() const {
    return impl_->bound_port;
}
