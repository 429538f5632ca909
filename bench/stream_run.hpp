#pragma once

// What the benchmarks of a live stream share: a stream run for a given time that Ctrl+C may
// end early, and counting what it left behind (the virtual board's own report, the capture
// files, the lines a console printed).
#include "eth_parser/capture_reader.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

// Set by Ctrl+C (or SIGTERM) once handle_interruption() ran: the stream ends early, and what
// the benchmark started still goes.
inline volatile std::sig_atomic_t interrupted = 0;

inline void handle_interruption() {
    const auto interrupt = [](int) { interrupted = 1; };
    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, interrupt);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::int64_t count_of(const std::string& text, const std::string& part) {
    std::int64_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Every record of FILE, FILE1, FILE2, ... in order (the capture tool's rotation); gives the
// number of records and sets `files`.
inline std::int64_t read_records(const std::filesystem::path& first, int& files,
                                 const std::function<void(double, Bytes)>& record = {}) {
    std::int64_t records = 0;
    for (files = 0;; ++files) {
        const std::filesystem::path file =
            first.string() + (files == 0 ? "" : std::to_string(files));
        if (!std::filesystem::exists(file)) return records;
        CaptureReader reader(file.string());
        double time = 0;
        Bytes frame;
        while (reader.next(time, frame)) {
            ++records;
            if (record) record(time, frame);
        }
    }
}

// From the board's log once its sensor stopped: group 1 the frames, group 2 the packets it
// sent; -1 before that.
inline std::int64_t board_count(const std::string& log, int group) {
    std::smatch counts;
    static const std::regex report("sensor stopped after (\\d+) frames, (\\d+) packets sent");
    return std::regex_search(log, counts, report) ? std::stoll(counts[group]) : -1;
}
