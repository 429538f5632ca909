// Throughput of the capture parser, with CRC-32 and with CRC-16 packets, beside a bare read
// loop, and cost of whole-frame decompression and of the range-Doppler map, on captures of the
// first built-in radar profile written by the virtual board's generator.
//
//   build/bench/data_path_bench [capture-dir]     (default: a fresh folder under /tmp)
#include "block_codec.hpp"
#include "board_stream/capture_writer.hpp"
#include "board_stream/data_stream.hpp"
#include "eth_parser/capture_reader.hpp"
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "eth_parser/zenda_loader.hpp"
#include "process_clock.hpp"

#include <pcap/pcap.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string FIRST_PROFILE =
    "channelCfg 15 15 0 0 0\nprofileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n"
    "frameCfg 0 5 128 0 256 50 1 0\ncompressionCfg -1 1 0 0.5 8\nprocChainCfg 1 0 530 0 1\n";

// The same with CRC-16 packets.
const std::string CRC16_PROFILE =
    "channelCfg 15 15 0 0 0\nprofileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n"
    "frameCfg 0 5 128 0 256 50 1 0\ncompressionCfg -1 1 0 0.5 8\nprocChainCfg 1 0 530 0 0\n";

constexpr std::int64_t FILE_SIZE = 150'000'000;

// Writes whole packets until the file holds `bytes` bytes or more.
void write_capture(const fs::path& dir, const ConfigParams& params, std::int64_t bytes) {
    RotatingCaptureWriter writer(dir, bytes * 2);
    StreamOptions options;
    options.targets = {{20, 4000}, {100, 1000}};
    DataStream stream(params, options);
    std::int64_t written = 24;
    while (written < bytes) {
        stream.next_frame([&](Bytes frame, double time) {
            if (written >= bytes) return;
            writer.write(frame, time);
            written += 16 + static_cast<std::int64_t>(frame.size());
        });
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall-clock and processor seconds of one run; the machine may be shared, so both count.
struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
    void keep_best(const Timing& other) {
        wall = std::min(wall, other.wall);
        cpu = std::min(cpu, other.cpu);
    }
};

// Every record read, nothing checked: the floor the parser is held against. `next` hands out
// one record's bytes, false at the end.
template <class Next>
Timing read_loop(Next next, std::int64_t& packets) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    Bytes frame;
    std::size_t sink = 0;
    packets = 0;
    while (next(frame)) {
        sink += frame.size();
        ++packets;
    }
    const Timing elapsed{seconds_since(start), cpu_seconds() - cpu_start};
    if (sink == 1) std::puts("");
    return elapsed;
}

// libpcap's own reader, as a plain program would read the file.
Timing libpcap_loop(const std::string& file, std::int64_t& packets) {
    char reason[PCAP_ERRBUF_SIZE] = "";
    pcap_t* pcap = pcap_open_offline(file.c_str(), reason);
    if (pcap == nullptr) throw std::runtime_error(reason);
    const Timing elapsed = read_loop(
        [&](Bytes& frame) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            if (pcap_next_ex(pcap, &header, &data) != 1) return false;
            frame = Bytes(data, header->caplen);
            return true;
        },
        packets);
    pcap_close(pcap);
    return elapsed;
}

// The parser's reader alone.
Timing reader_loop(const std::string& file, std::int64_t& packets) {
    CaptureReader reader(file);
    double time = 0;
    return read_loop([&](Bytes& frame) { return reader.next(time, frame); }, packets);
}

// Runs `work` with standard output sent to /dev/null: the console lines are not the figures.
template <class Work>
auto quietly(Work work) {
    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    auto result = work();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
    return result;
}

ConfigParams quiet_parse(const std::string& config) {
    return quietly([&] { return parseConfigs(config); });
}

void reset_stream() {
    StreamState& st = stream_state();
    st.seqNum = -1;
    st.badFrameNum = -1;
    st.compChirpList.clear();
    st.DELTA_DELAY = 0;
}

// Whole frames, with their range-Doppler maps, or chirp 0 alone.
Timing parse_file(const std::string& file, const ConfigParams& params, std::size_t& frames,
                  bool with_map = false) {
    reset_stream();
    SafeQueue<Json> outbox;
    eth_parser parser(nullptr, params, true, true, true, with_map);
    if (with_map) parser.enable_range_doppler(frameChirpPattern(FIRST_PROFILE));
    parser.set_outbox(&outbox);
    const Timing elapsed = quietly([&] {
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        parser.processData(file, params);
        return Timing{seconds_since(start), cpu_seconds() - cpu_start};
    });
    frames = outbox.size();
    return elapsed;
}

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Per frame, in milliseconds of wall clock and of processor time.
struct FrameCosts {
    Timing decompression;
    Timing map;          // the map alone: gathering, transform, magnitudes, dB
    Timing map_message;  // the map with its axes as the message carries it
};

// The best of a few rounds of `rounds` calls of `work`, per call.
template <class Work>
Timing per_call_ms(int rounds, Work work) {
    Timing best;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        for (int i = 0; i < rounds; ++i) work(i);
        best.keep_best(
            {seconds_since(start) * 1000 / rounds, (cpu_seconds() - cpu_start) * 1000 / rounds});
    }
    return best;
}

FrameCosts whole_frame_costs(const ConfigParams& params) {
    const dcmpCfg cfg{0, 4, 8, 128, 768, 0.5f};
    const auto geometry = zenda::geometry_of(cfg);
    DataStream stream(params,
                      StreamOptions{{{20, 4000}, {60, 2000, 5, 100}}, 16, 0, 0, 0, {}, 1, {}},
                      frameChirpPattern(FIRST_PROFILE));
    reset_stream();
    auto& words = stream_state().compChirpList;
    stream.next_frame([&](Bytes frame, double) {
        for (std::size_t i = 0; i < 256; ++i) words.push_back(getUint32(frame.subspan(60 + 4 * i)));
    });
    if (static_cast<std::int64_t>(words.size()) != geometry->words_total()) {
        std::cerr << "unexpected frame size\n";
    }
    SafeQueue<Json> outbox;
    eth_parser parser(nullptr, params);
    parser.set_outbox(&outbox);
    constexpr int ROUNDS = 50;
    FrameCosts costs;
    costs.decompression =
        per_call_ms(ROUNDS, [&](int i) { parser.decompression(true, params, i); });

    std::vector<std::int16_t> values(static_cast<std::size_t>(geometry->values_total()));
    zenda::decode(*geometry, words.data(), values.data());
    RangeDopplerMap map(params, frameChirpPattern(FIRST_PROFILE));
    double sink = 0;
    costs.map = per_call_ms(ROUNDS, [&](int) { sink += map.compute(values.data())[0]; });
    costs.map_message = per_call_ms(
        ROUNDS, [&](int) { sink += static_cast<double>(map.message(values.data()).size()); });
    if (sink == -1) std::puts("");
    return costs;
}

// The parser with every check on beside the bare read loop, alternating, best of 5 each.
void compare_with_bare_loop(const char* crc, const std::string& file, const ConfigParams& params) {
    const double megabytes = static_cast<double>(fs::file_size(file)) / 1e6;
    Timing bare, reader, parse;
    std::int64_t packets = 0;
    std::size_t frames = 0;
    for (int round = 0; round < 5; ++round) {
        bare.keep_best(libpcap_loop(file, packets));
        reader.keep_best(reader_loop(file, packets));
        parse.keep_best(parse_file(file, params, frames));
    }
    const double pkts = static_cast<double>(packets);
    std::printf("%s capture: %.1f MB, %lld packets, %zu frames pushed (best of 5 runs)\n", crc,
                megabytes, static_cast<long long>(packets), frames);
    std::printf(
        "  parser (%s + UDP checksum + chirp-0 decompression): %.0f MB/s, %.0f packets/s "
        "wall clock; %.0f MB/s, %.0f packets/s processor time\n",
        crc, megabytes / parse.wall, pkts / parse.wall, megabytes / parse.cpu, pkts / parse.cpu);
    std::printf("  bare libpcap read loop: %.0f MB/s wall clock, %.0f MB/s processor time\n",
                megabytes / bare.wall, megabytes / bare.cpu);
    std::printf("  the parser's reader alone: %.0f MB/s wall clock, %.0f MB/s processor time\n",
                megabytes / reader.wall, megabytes / reader.cpu);
    std::printf("  parser / bare libpcap loop: %.2f wall clock, %.2f processor time\n",
                bare.wall / parse.wall, bare.cpu / parse.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    register_zenda_routine(
        load_zenda_routine(fs::path(BENCH_BINARY_DIR) / "SOFile" / "zenda_lib.so"));
    const fs::path dir =
        argc > 1 ? fs::path(argv[1])
                 : fs::temp_directory_path() / ("data_path_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    const ConfigParams params = quiet_parse(FIRST_PROFILE);

    const fs::path small = dir / "150MB";
    const fs::path large = dir / "300MB";
    const fs::path small16 = dir / "150MB-crc16";
    const ConfigParams params16 = quiet_parse(CRC16_PROFILE);
    write_capture(small, params, FILE_SIZE);
    write_capture(large, params, 2 * FILE_SIZE);
    write_capture(small16, params16, FILE_SIZE);
    const std::string file = (small / "output.pcap").string();
    compare_with_bare_loop("CRC-32", file, params);
    compare_with_bare_loop("CRC-16", (small16 / "output.pcap").string(), params16);
    std::size_t frames = 0;
    const FrameCosts costs = whole_frame_costs(params);
    std::printf(
        "whole-frame decompression (768 chirps, incl. dB): %.3f ms per frame wall clock, "
        "%.3f ms processor time\n",
        costs.decompression.wall, costs.decompression.cpu);
    std::printf(
        "range-Doppler map (128 range bins x 128 loops x 4 antennas): %.3f ms per frame "
        "wall clock, %.3f ms processor time; with its axes as a message %.3f ms, %.3f ms\n",
        costs.map.wall, costs.map.cpu, costs.map_message.wall, costs.map_message.cpu);
    reset_peak_rss();
    parse_file(file, params, frames);
    const long peak_small = peak_rss_kib();
    reset_peak_rss();
    parse_file((large / "output.pcap").string(), params, frames);
    const long peak_large = peak_rss_kib();
    std::printf("peak RSS while parsing: %ld KiB (150 MB file), %ld KiB (300 MB file)\n",
                peak_small, peak_large);
    // Last: the maps the run keeps in its outbox would stand in the memory figures.
    Timing mapped;
    std::size_t mapped_frames = 0;
    for (int round = 0; round < 3; ++round) {
        mapped.keep_best(parse_file(file, params, mapped_frames, true));
    }
    const double frames_per_second = static_cast<double>(mapped_frames / 2) / mapped.wall;
    std::printf(
        "parser with whole frames and their maps: %zu frames in %.2f s, %.0f frames/s "
        "wall clock (the board sends 20)\n",
        mapped_frames / 2, mapped.wall, frames_per_second);

    if (argc <= 1) fs::remove_all(dir);
    return 0;
}
