#pragma once

#include "websocket_server.hpp"

#include <httplib.h>

#include <filesystem>
#include <string>

// The page's host without the rest of the backend: the UI folder at the site root, the version
// resource, and a real push server, all on free loopback ports. Resources are added to http()
// through add_route, so their answers and failures are shaped as the backend shapes them.
class UiStandIn {
  public:
    explicit UiStandIn(const std::filesystem::path& ui_folder);

    httplib::Server& http() { return http_; }
    WebSocketServer& push() { return push_; }

    // Binds a free loopback port and returns the page's URL.
    std::string bind();
    // Serves until stop() (from another thread) or the end of the process.
    void listen() { http_.listen_after_bind(); }
    void stop() { http_.stop(); }
    // bind(), the URL printed as a line of its own, then listen().
    void serve();

  private:
    WebSocketServer push_;
    httplib::Server http_;
};
