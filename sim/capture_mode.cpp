// board-sim --mode capture: writes the board's UDP data stream for a configuration and a scene
// into capture files, rotated as the capture tool rotates them.
//
//   --config FILE            configuration text (radar CLI commands)
//   --out DIR                writes DIR/output.pcap, output.pcap1, ...
//   --frames N               frames to write (default 10)
//   --size-limit BYTES       size at which the next file is started (default 150000000)
//   and the stream's scene, fault and address options (stream_options.hpp)
#include "board_stream/capture_writer.hpp"
#include "board_stream/data_stream.hpp"
#include "sim_modes.hpp"
#include "stream_options.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

struct CaptureOptions {
    std::string config_file;
    std::string out_dir;
    long long frames = 10;
    std::int64_t size_limit = 150'000'000;
    StreamOptions stream;
};

CaptureOptions parse_options(int argc, char** argv) {
    CaptureOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("option " + arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--mode") continue;
        if (arg == "--config")
            o.config_file = value;
        else if (arg == "--out")
            o.out_dir = value;
        else if (arg == "--frames")
            o.frames = std::stoll(value);
        else if (arg == "--size-limit")
            o.size_limit = std::stoll(value);
        else if (!parse_stream_option(arg, value, o.stream))
            throw std::invalid_argument("unknown option " + arg);
    }
    if (o.config_file.empty() || o.out_dir.empty()) {
        throw std::invalid_argument("--config FILE and --out DIR are required");
    }
    return o;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int run_capture_mode(int argc, char** argv) {
    CaptureOptions options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "board-sim: %s\n", error.what());
        return 2;
    }
    try {
        const std::string config = read_text(options.config_file);
        const ConfigParams params = parseConfigs(config);
        RotatingCaptureWriter writer(options.out_dir, options.size_limit);
        DataStream stream(params, options.stream, frameChirpPattern(config));
        long long packets = 0;
        for (long long f = 0; f < options.frames; ++f) {
            stream.next_frame([&](Bytes frame, double time) {
                writer.write(frame, time);
                ++packets;
            });
        }
        writer.close();
        std::printf("board-sim: wrote %lld frames, %lld packets, %d files into %s\n",
                    options.frames, packets, writer.files_started(), options.out_dir.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "board-sim: %s\n", error.what());
        return 1;
    }
}
