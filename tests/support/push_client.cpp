/*
 * Connects a WebSocket client to the push channel and runs a reader thread that parses each
 * incoming message as JSON into a queue, which next empties with a scaled timeout.
 */
#include "support/push_client.hpp"

#include "support/wait_scale.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>

namespace beast = boost::beast;
namespace asio = boost::asio;

struct PushClient::Connection {
    asio::io_context io;
    beast::websocket::stream<asio::ip::tcp::socket> ws{io};
};

PushClient::PushClient(const std::string& host, int port)
    : connection_(std::make_unique<Connection>()) {
    asio::ip::tcp::resolver resolver(connection_->io);
    asio::connect(connection_->ws.next_layer(), resolver.resolve(host, std::to_string(port)));
    // The handshake sends host:port as the Host and / as the target.
    connection_->ws.handshake(host + ":" + std::to_string(port), "/");
    reader_ = std::thread([this] {
        try {
            while (true) {
                beast::flat_buffer buffer;
                connection_->ws.read(buffer);
                // Any exception, from the read or the parse, ends the reader thread.
                received_.put(Json::parse(beast::buffers_to_string(buffer.data())));
            }
        } catch (const std::exception&) {
            // The connection closed.
        }
    });
}

PushClient::~PushClient() {
    // Only the reader thread touches the stream; a plain shutdown wakes its blocked read.
    ::shutdown(connection_->ws.next_layer().native_handle(), SHUT_RDWR);
    reader_.join();
}

std::optional<Json> PushClient::next(std::chrono::milliseconds timeout) {
    // Empty when nothing arrives within the scaled timeout.
    return received_.get(scaled(timeout));
}
