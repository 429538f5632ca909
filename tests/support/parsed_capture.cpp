/*
 * Runs capture files through the parser for tests: parse_capture first counts records and their
 * times with a plain reader, then resets the stream state and replays the files through
 * eth_parser, keeping console output and pushed profiles; capture_files lists a rotation's files.
 */
#include "support/parsed_capture.hpp"

#include "eth_parser/capture_reader.hpp"
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "support/capture_stream.hpp"
#include "support/zenda_library.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

ParsedCapture parse_capture(const std::vector<fs::path>& files, const ConfigParams& params) {
    ParsedCapture parsed;
    for (const fs::path& file : files) {
        CaptureReader reader(file.string());
        double time = 0;
        Bytes frame;
        for (; reader.next(time, frame); ++parsed.records) parsed.times.push_back(time);
    }
    test_zenda_routine();
    StreamState& st = stream_state();
    // stream_state() hands back one object that persists between runs, so it is reset here to keep
    // an earlier test's sequence numbers and chirp lists out.
    st.seqNum = -1;
    st.badFrameNum = -1;
    st.compChirpList.clear();
    SafeQueue<Json> outbox;
    eth_parser parser(nullptr, params, true, true, true, false);
    parser.set_outbox(&outbox);
    testing::internal::CaptureStdout();
    for (const fs::path& file : files) parser.processData(file.string(), params);
    parsed.console = testing::internal::GetCapturedStdout();
    parsed.profiles = drain(outbox);
    parsed.packets_read = parser.packets_read();
    return parsed;
}

std::vector<fs::path> capture_files(const fs::path& first) {
    std::vector<fs::path> files;
    for (int n = 0;; ++n) {
        const fs::path file = first.string() + (n == 0 ? "" : std::to_string(n));
        // Stops at the first gap: with only output.pcap and output.pcap2 present, just output.pcap
        // is returned.
        if (!fs::exists(file)) return files;
        files.push_back(file);
    }
}
