// Request bodies, JSON and multipart, sent over loopback to the real REST resources of a real
// server. Only resources that neither open devices nor start programs take part: the others
// read their bodies through the same code.
#include "fuzz_support.hpp"
#include "restapi/route_table.hpp"

#include <httplib.h>

#include <array>
#include <memory>
#include <thread>

namespace {

struct Target {
    const char* path;
    bool multipart;
};

constexpr std::array TARGETS = {
    Target{"/visualizer/api/configuration", false},
    Target{"/visualizer/api/send-to-device", false},
    Target{"/visualizer/api/default-appimage", false},
    Target{"/visualizer/api/save-file", true},
    Target{"/visualizer/api/image-file/save", true},
    Target{"/visualizer/api/cfg-file/save", true},
};

constexpr const char* BOUNDARY = "fuzzboundary";

struct LoopbackServer {
    httplib::Server server;
    int port = 0;
    std::thread thread;

    LoopbackServer() {
        build_api(server);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Bound means listening: the first request waits in the backlog until the loop runs.
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lives to the end of the process: libFuzzer leaves without running destructors.
    static LoopbackServer* const host = new LoopbackServer;
    static httplib::Client client("127.0.0.1", host->port);
    FuzzInput input(as_text(data, size));
    const std::uint8_t choice = input.byte();
    const Target& target = TARGETS[choice % TARGETS.size()];
    const std::string content_type = target.multipart
                                         ? std::string("multipart/form-data; boundary=") + BOUNDARY
                                     : choice & 0x80 ? "application/json"
                                                     : "text/plain";
    const httplib::Result result =
        client.Post(target.path, std::string(input.rest()), content_type);
    // Whatever the body, the server answers (a failure the resource does not catch is a 500).
    if (!result) __builtin_trap();
    return 0;
}
