#pragma once

#include "shell/request_stream.hpp"

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

// The HTTP server with RequestLimits on every request, which also never serves a connection
// on the thread that accepts: a request run there (a flash job takes minutes) would stop all
// accepting for as long as it lasts. Such a connection, one whose own thread could not be
// made, is answered 503 and closed instead.
class LimitedServer : public httplib::Server {
  public:
    void set_request_limits(const RequestLimits& limits) { limits_ = limits; }

    // Serves on address:port until stop(), on the calling thread, which accepts.
    bool listen_here(const std::string& address, int port);

  private:
    bool process_and_close_socket(socket_t socket) override;
    void serve_requests(RequestStream& stream, socket_t socket);

    RequestLimits limits_;
    std::atomic<std::thread::id> accepting_thread_{};
};
