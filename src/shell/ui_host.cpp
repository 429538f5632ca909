/*
 * Hosts the browser UI and the REST layer on one HTTP server. The constructor sets up
 * thread-per-request handling, the body limit, SO_REUSEADDR and the pre- and post-routing hooks.
 * REST resources are then added through api(), and add_ui_route() registers the catch-all GET and
 * POST handlers last. Every request first passes check_request, which rejects unknown Host
 * headers, other methods and disallowed cross-origin API calls, and answers preflights itself.
 * start_webserver stores the listen address under a mutex, and the hooks read it on request
 * threads.
 */
#include "shell/ui_host.hpp"

#include "platform/log_text.hpp"
#include "platform/logging.hpp"
#include "restapi/api_frame.hpp"
#include "shell/request_threads.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr const char* ALLOWED_METHODS = "GET, HEAD, POST, OPTIONS";
// Every path, also one whose decoded form holds CR or LF, which "." does not match.
constexpr const char* ANY_PATH = R"([\s\S]*)";

// True when every component of folder is a leading component of candidate. Folder /ui matches /ui
// and /ui/a.js. It does not match /uix/a.js, because paths compare by whole components, and it
// does not match /, because the candidate ends first.
bool inside(const fs::path& folder, const fs::path& candidate) {
    auto [folder_end, candidate_it] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    return folder_end == folder.end();
}

void answer_text(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Reads raw bytes; a file that cannot be opened yields an empty string.
std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Root and candidate are normalized lexically before the inside() test, so dot-dot steps collapse
// first. For example, root /srv/ui with path ../etc/passwd becomes /srv/etc/passwd and gets 404
// before the file system is touched.
UiFile serve(const fs::path& ui_folder, std::string_view path) {
    const fs::path root = ui_folder.lexically_normal();
    if (path.empty()) return {200, root / "index.html"};
    const fs::path candidate = (root / fs::path(path)).lexically_normal();
    if (!inside(root, candidate)) return {404, {}};
    std::error_code error;
    // A path inside the folder that does not exist falls back to index.html, so client-side routes
    // still load the single-page app; an error from exists() counts as not existing.
    if (!fs::exists(candidate, error)) return {200, root / "index.html"};
    // A link inside the folder must not lead out of it either.
    const fs::path real = fs::canonical(candidate, error);
    const fs::path real_root = fs::canonical(root, error);
    // A failed canonicalization, a real target outside the real root, or anything but a regular
    // file (a folder, for one) gives 404.
    if (error || !inside(real_root, real) || !fs::is_regular_file(real, error)) return {404, {}};
    // The requested name, not its resolved target, is returned, so the content type follows the
    // name that was asked for.
    return {200, candidate};
}

std::string content_type_of(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".cfg", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},
    };
    // The extension is lowercased first, so logo.PNG is image/png; a missing or unknown extension
    // gives application/octet-stream.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto found = types.find(extension);
    return found == types.end() ? "application/octet-stream" : found->second;
}

// The folder is made absolute and normalized once, so every serve() call compares against the same
// root.
UiHost::UiHost(fs::path ui_folder) : ui_folder_(fs::absolute(ui_folder).lexically_normal()) {
    server_.new_task_queue = [] { return new ThreadPerRequest; };
    RequestLimits limits;
    // The resources hold each body to its own limit; no body of any kind goes on past this.
    limits.body_bytes = UPLOAD_BODY_LIMIT + 1024 * 1024;
    server_.set_request_limits(limits);
    // SO_REUSEADDR alone: a restart may listen on the port that the closed connections of an
    // earlier run still name, but never beside a server that still listens there.
    server_.set_socket_options([](socket_t socket) {
        int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    // Pre-routing runs before any route, so a request rejected here never reaches a REST resource
    // or the UI handler.
    server_.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            return check_request(request, response);
        });
    server_.set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            add_cross_origin_headers(request, response);
        });
    // Writes one access line per request: client address, method, path, version and status.
    server_.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        webserver_logger()->info("{} - \"{} {} {}\" {}", request.remote_addr, request.method,
                                 escaped_for_log(request.path), request.version, response.status);
    });
}

ServerAddress UiHost::listen_address() const {
    // Locked because request threads read the address while start_webserver may be writing it.
    std::lock_guard lock(address_mutex_);
    return address_;
}

httplib::Server::HandlerResponse UiHost::check_request(const httplib::Request& request,
                                                       httplib::Response& response) const {
    using Outcome = httplib::Server::HandlerResponse;
    // The Host check comes first, so a request from an unknown host gets 403 even when its method
    // would give 405.
    const auto address = listen_address();
    const auto host = request.get_header_value("Host");
    if (!host_allowed(host, address)) {
        answer_text(response, 403, "Forbidden: unknown host");
        return Outcome::Handled;
    }
    const auto& method = request.method;
    if (method != "GET" && method != "HEAD" && method != "POST" && method != "OPTIONS") {
        response.set_header("Allow", ALLOWED_METHODS);
        answer_text(response, 405, "Method Not Allowed");
        return Outcome::Handled;
    }
    // Only API paths get the Origin and Sec-Fetch-Site check; UI files are answered to any allowed
    // Host.
    if (is_api_path(request.path) &&
        !request_allowed(host, request.get_header_value("Origin"),
                         request.get_header_value("Sec-Fetch-Site"), address)) {
        answer_text(response, 403, "Forbidden: cross-origin request");
        return Outcome::Handled;
    }
    // Preflights are answered here and never reach a route. The requested headers are echoed back,
    // and browsers may cache the answer for 600 seconds.
    if (method == "OPTIONS") {
        response.status = 204;
        response.set_header("Allow", ALLOWED_METHODS);
        response.set_header("Access-Control-Allow-Methods", ALLOWED_METHODS);
        const auto wanted = request.get_header_value("Access-Control-Request-Headers");
        if (!wanted.empty()) response.set_header("Access-Control-Allow-Headers", wanted);
        response.set_header("Access-Control-Max-Age", "600");
        return Outcome::Handled;
    }
    // Unhandled lets routing go on to the REST resources or the UI route.
    return Outcome::Unhandled;
}

void UiHost::add_cross_origin_headers(const httplib::Request& request,
                                      httplib::Response& response) const {
    const auto origin = request.get_header_value("Origin");
    // Only an allowed origin is echoed back; Vary: Origin keeps caches from handing one origin's
    // answer to another.
    if (origin.empty() || !origin_allowed(origin, listen_address())) return;
    response.set_header("Access-Control-Allow-Origin", origin);
    response.set_header("Vary", "Origin");
}

void UiHost::add_ui_route() {
    server_.Get(ANY_PATH, [this](const httplib::Request& request, httplib::Response& response) {
        std::string_view path = request.path;
        // The leading slash is dropped so serve() joins a relative path onto the root; joining an
        // absolute path would replace the root.
        if (path.starts_with('/')) path.remove_prefix(1);
        const UiFile found = serve(ui_folder_, path);
        if (found.status != 200) {
            answer_text(response, found.status, "Not Found");
            return;
        }
        std::error_code error;
        // serve() returns index.html without checking that it exists, so a missing index.html
        // gives 404 here.
        if (!fs::is_regular_file(found.file, error)) {
            answer_text(response, 404, "Not Found");
            return;
        }
        // main.js changes with every start; the browser must ask again.
        response.set_header("Cache-Control", "no-cache");
        response.set_content(read_whole(found.file), content_type_of(found.file));
    });
    // Answered without reading the body, which the connection's end then drops.
    server_.Post(ANY_PATH, [](const httplib::Request&, httplib::Response& response,
                              const httplib::ContentReader&) {
        response.set_header("Allow", "GET, HEAD, OPTIONS");
        response.set_header("Connection", "close");
        answer_text(response, 405, "Method Not Allowed");
    });
}

// The address is stored before listening, so the Host and Origin checks of the very first requests
// already see it.
bool UiHost::start_webserver(const std::string& address, int port) {
    {
        std::lock_guard lock(address_mutex_);
        address_ = ServerAddress{address, port};
    }
    root_logger()->info("Starting WebServer...");
    return server_.listen_here(address, port);
}
