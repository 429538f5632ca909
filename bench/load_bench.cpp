// The HTTP host and the push channel under abuse and load, in one process:
//  1. three 300 MB bodies at once and a request of 200,000 headers: resident memory before, at
//     its peak and after;
//  2. 50 idle and 10 byte-a-second connections: how long a normal request then takes;
//  3. 100 REST clients for [seconds] (10 by default; 60 for the README's figures) while a
//     producer streams frames to 8 push clients: failed requests, frames lost or doubled,
//     memory over the run.
// Usage: load_bench [seconds]
#include "restapi/api_frame.hpp"
#include "support/raw_http.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"
#include "support/ws_test_client.hpp"
#include "websocket_server.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Finds the first status line that starts with field and parses what follows the label: std::stol
// skips the spaces and stops at " kB". Returns -1 when no line matches.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

long rss_kib() {
    return status_kib("VmRSS:");
}

// The peak since the last reset.
long peak_kib() {
    return status_kib("VmHWM:");
}

// Writing 5 to clear_refs resets the kernel's peak resident figure (VmHWM) to the current one, so
// a later peak_kib reads only what happened after this call.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Builds a request head only: request_line must not carry the version, each header must end in
// \r\n, and the final \r\n is the blank line that ends the head.
std::string head(int port, const std::string& request_line, const std::string& headers) {
    return request_line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           headers + "\r\n";
}

void abuse(ServedHost& served) {
    std::this_thread::sleep_for(500ms);
    // Heap freed by earlier work goes back to the system, so the before figure is not inflated by
    // memory the allocator still holds.
    malloc_trim(0);
    const long before = rss_kib();
    reset_peak();
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    std::atomic<int> refused{0};
    const char* targets[] = {"/visualizer/api/echo", "/visualizer/api/upload", "/index.html"};
    // Each of the three targets gets a chunked 300 MB body on its own thread. A status of 400 or
    // above counts as refused.
    for (const char* target : targets) {
        clients.emplace_back([&, target] {
            RawHttp connection(served.port);
            connection.send(
                head(served.port, std::string("POST ") + target, "Transfer-Encoding: chunked\r\n"));
            connection.send_filler(300'000'000, true);
            if (connection.status() >= 400) ++refused;
        });
    }
    // 200,000 lines like "X-H0: v" form one head; only a 431 answer counts as refused here.
    clients.emplace_back([&] {
        std::string lines;
        for (int i = 0; i < 200'000; ++i) lines += "X-H" + std::to_string(i) + ": v\r\n";
        RawHttp connection(served.port);
        connection.send(head(served.port, "GET /", lines));
        if (connection.status() == 431) ++refused;
    });
    for (auto& client : clients) client.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The peak is read after every abuse thread has joined, so it covers all four requests.
    const long peak = peak_kib();
    std::this_thread::sleep_for(1500ms);  // lingering closes end
    const long after = rss_kib();
    std::printf("abuse: 3 chunked 300 MB bodies + 200,000 headers: %d of 4 refused in %.2f s\n",
                refused.load(), took);
    std::printf("abuse: resident KiB before %ld, peak %ld, after %ld\n", before, peak, after);
}

// 50 connections send nothing; 10 send the first byte of a request, then a second byte a second
// later, and stay unfinished. The 20 ordinary requests timed after that show whether these
// connections hold up service.
void slow_clients(ServedHost& served) {
    std::vector<std::unique_ptr<RawHttp>> idle;
    for (int i = 0; i < 50; ++i) idle.push_back(std::make_unique<RawHttp>(served.port));
    std::vector<std::unique_ptr<RawHttp>> slow;
    for (int i = 0; i < 10; ++i) slow.push_back(std::make_unique<RawHttp>(served.port));
    const std::string request = head(served.port, "GET /visualizer/api/poll", "");
    for (auto& connection : slow) connection->send(request.substr(0, 1));
    std::this_thread::sleep_for(1s);
    for (auto& connection : slow) connection->send(request.substr(1, 1));
    double worst = 0;
    for (int round = 0; round < 20; ++round) {
        const auto start = Clock::now();
        const auto answer = served.client().Get("/visualizer/api/poll");
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!answer || answer->status != 200) std::printf("slow clients: a request failed\n");
        worst = std::max(worst, took);
    }
    std::printf("slow clients: 50 idle + 10 trickling: 20 requests, slowest %.1f ms\n", worst);
}

void rest_and_push(ServedHost& served, int seconds) {
    WebSocketServer push("127.0.0.1", 0);
    push.start();
    while (!push.running()) std::this_thread::sleep_for(5ms);
    std::vector<std::unique_ptr<WsTestClient>> viewers;
    for (int i = 0; i < 8; ++i)
        viewers.push_back(std::make_unique<WsTestClient>(push.bound_port()));
    std::atomic<bool> done{false};
    std::vector<std::vector<int>> received(viewers.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        readers.emplace_back([&, i] {
            // A reader keeps reading until the run is over and the push queue is empty. It then
            // drains with a 500 ms timeout until a read returns nothing.
            while (!done || push.data_to_send().size() > 0) {
                if (auto text = viewers[i]->read(200ms)) {
                    received[i].push_back(Json::parse(*text)[0]["frameNum"].get<int>());
                }
            }
            while (auto text = viewers[i]->read(500ms)) {
                received[i].push_back(Json::parse(*text)[0]["frameNum"].get<int>());
            }
        });
    }
    // A frame as the parser pushes it: four profiles of 256 range bins, 20 frames a second.
    std::atomic<int> produced{0};
    // Frames are numbered 0 to produced - 1. sleep_until on a schedule advanced 50 ms at a time
    // keeps the rate at 20 frames a second without drift from the time spent building each frame.
    std::thread producer([&] {
        Json profile = Json::array();
        for (int bin = 0; bin < 256; ++bin) profile.push_back(40.5 + bin % 7);
        for (auto next = Clock::now(); !done; next += 50ms) {
            Json frame = {{"frameNum", produced.load()}};
            for (const char* rx : {"RX1", "RX2", "RX3", "RX4"}) frame[rx] = profile;
            push.data_to_send().put(Json::array({frame}));
            ++produced;
            std::this_thread::sleep_until(next + 50ms);
        }
    });
    std::atomic<long> requests{0}, failures{0};
    std::vector<std::thread> rest;
    for (int i = 0; i < 100; ++i) {
        // Each client alternates: even n posts a body of about 2 KB to echo, odd n gets poll. Only
        // failures while the shared count is below 5 are printed. A transport error shows as the
        // negated error code instead of a status.
        rest.emplace_back([&, i] {
            auto client = served.client();
            const std::string body = Json{{"client", i}, {"text", std::string(2000, 'c')}}.dump();
            for (int n = 0; !done; ++n) {
                const auto answer =
                    n % 2 ? client.Get("/visualizer/api/poll")
                          : client.Post("/visualizer/api/echo", body, "application/json");
                ++requests;
                if (!answer || answer->status != 200) {
                    ++failures;
                    if (failures < 5)
                        std::printf("failed: %s %d\n", n % 2 ? "GET" : "POST",
                                    answer ? answer->status : -static_cast<int>(answer.error()));
                }
            }
        });
    }
    // Resident memory is sampled once a second for the whole run.
    std::vector<long> rss;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        rss.push_back(rss_kib());
        std::this_thread::sleep_for(1s);
    }
    // The producer is joined first so nothing more is queued. The REST threads and then the
    // readers end after it, and the readers drain what is left.
    done = true;
    producer.join();
    for (auto& thread : rest) thread.join();
    for (auto& thread : readers) thread.join();
    // seen counts every frame number over all eight readers together. twice counts numbers
    // received more than once in that total. lost is the count of produced numbers that no reader
    // got.
    std::map<int, int> seen;
    std::size_t total = 0;
    for (const auto& numbers : received) {
        total += numbers.size();
        for (int n : numbers) ++seen[n];
    }
    int twice = 0;
    for (const auto& [n, count] : seen) twice += count > 1;
    const int lost = produced.load() - static_cast<int>(seen.size());
    std::printf("load: %d s, 100 REST clients: %ld requests, %ld failed (%.0f a second)\n", seconds,
                requests.load(), failures.load(), static_cast<double>(requests.load()) / seconds);
    std::printf("load: 8 push clients: %d frames pushed, %zu delivered, %d lost, %d twice\n",
                produced.load(), total, lost, twice);
    // The first three samples are left out of min and max. With 10 seconds there are about 10
    // samples, and samples 3 to 9 are compared.
    const auto [low, high] =
        std::minmax_element(rss.begin() + std::min<long>(3, rss.size() - 1), rss.end());
    std::printf("load: resident KiB after 3 s %ld, min %ld, max %ld, at the end %ld\n",
                rss[std::min<std::size_t>(3, rss.size() - 1)], *low, *high, rss.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 10;
    ScratchDir scratch;
    ServedHost served(scratch / "ui");
    // Three routes for the runs below: echo answers with the body's size, upload parses multipart
    // and answers with the count of parts, and poll answers a constant.
    add_route(served.host.api(), {"/visualizer/api/echo", HttpMethod::Post, [](auto& request) {
                                      return Json{{"bytes", request.body.size()}};
                                  }});
    add_route(served.host.api(), {"/visualizer/api/upload", HttpMethod::Post,
                                  [](auto& request) {
                                      return Json{{"parts", request.files.size()}};
                                  },
                                  RequestBody::Multipart});
    add_route(served.host.api(), {"/visualizer/api/poll", HttpMethod::Get, [](auto&) {
                                      return Json{{"poll", true}};
                                  }});
    served.start();
    // Runs in this order on one host: abuse, then slow connections, then the timed load.
    abuse(served);
    slow_clients(served);
    rest_and_push(served, seconds);
    return 0;
}
