#pragma once

#include "websocket_server.hpp"

#include <httplib.h>

#include <filesystem>

// The page's host without the rest of the backend: the UI folder at the site root, the version
// resource, and a real push server, all on free loopback ports. Resources are added to http()
// through add_route, so their answers and failures are shaped as the backend shapes them.
class UiStandIn {
  public:
    explicit UiStandIn(const std::filesystem::path& ui_folder);

    httplib::Server& http() { return http_; }
    WebSocketServer& push() { return push_; }

    // Binds a free port and prints the page's URL as a line of its own; then serves until the
    // process ends.
    void serve();

  private:
    WebSocketServer push_;
    httplib::Server http_;
};
