/*
 * Runs a UiHost's web server on a background thread at a port chosen by unused_port(), and waits
 * through eventually() until the host reports that it is running. Teardown stops the host before
 * joining its thread.
 */
#include "support/served_host.hpp"

#include "support/eventually.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

int unused_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
    // is then closed so the host can take the port, but another process could take it first.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

ServedHost::ServedHost(const std::filesystem::path& ui_folder) : host(ui_folder) {}

ServedHost::~ServedHost() {
    // Only a started host is stopped, since thread_ is joinable only after start().
    if (thread_.joinable()) {
        host.stop();
        thread_.join();
    }
}

void ServedHost::start(const std::string& address) {
    host.add_ui_route();
    port = unused_port();
    // address is captured by value, so the thread holds its own copy after start() returns.
    thread_ = std::thread([this, address] { host.start_webserver(address, port); });
    eventually([this] { return host.api().is_running(); });
}

httplib::Client ServedHost::client() const {
    httplib::Client client("127.0.0.1", port);
    // Sets the read timeout to 10 seconds and 0 microseconds.
    client.set_read_timeout(10, 0);
    return client;
}
