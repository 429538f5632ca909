#pragma once

#include "shell/ui_host.hpp"

#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

// A TCP port on 127.0.0.1 that was free a moment ago.
int unused_port();

// A UiHost serving on 127.0.0.1 (or another address) and an unused port on a thread of its
// own, for as long as it lives. Register routes on host before start().
class ServedHost {
  public:
    explicit ServedHost(const std::filesystem::path& ui_folder);
    ~ServedHost();
    ServedHost(const ServedHost&) = delete;
    ServedHost& operator=(const ServedHost&) = delete;

    // Adds the UI route, starts serving and waits until the port answers.
    void start(const std::string& address = "127.0.0.1");

    UiHost host;
    int port = 0;
    httplib::Client client() const;

  private:
    std::thread thread_;
};
