#pragma once

#include "platform/origin_policy.hpp"
#include "shell/limited_server.hpp"

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// What the UI route answers for one path below the site root.
struct UiFile {
    int status = 200;            // 200 or 404
    std::filesystem::path file;  // the file to send when status is 200
};

// The UI route: the empty path gives index.html, a path naming a file inside the UI folder
// gives that file, a folder or a path leading outside the folder gives 404, and anything else
// index.html (the single-page fallback).
UiFile serve(const std::filesystem::path& ui_folder, std::string_view path);

// The content type that a file's extension suggests.
std::string content_type_of(const std::filesystem::path& file);

// The HTTP application: the browser UI at the site root, the REST resources registered on
// api(), cross-origin rules for every request, one thread per request, RequestLimits on each.
class UiHost {
  public:
    explicit UiHost(std::filesystem::path ui_folder);

    // The REST layer; resources are added here before add_ui_route().
    httplib::Server& api() { return server_; }

    // Registers the UI route last, so that every REST route takes precedence over it.
    void add_ui_route();

    // Serves on address:port until the server stops; false when it could not listen.
    bool start_webserver(const std::string& address, int port);

    // Asks a running server to stop (tests).
    void stop() { server_.stop(); }

    const std::filesystem::path& ui_folder() const { return ui_folder_; }

  private:
    httplib::Server::HandlerResponse check_request(const httplib::Request& request,
                                                   httplib::Response& response) const;
    void add_cross_origin_headers(const httplib::Request& request,
                                  httplib::Response& response) const;
    ServerAddress listen_address() const;

    std::filesystem::path ui_folder_;
    LimitedServer server_;
    mutable std::mutex address_mutex_;
    ServerAddress address_;
};
