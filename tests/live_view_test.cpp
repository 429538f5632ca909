// The capture parser in live view: it follows the growing capture file record by record, as the
// capture tool appends them, and pushes each frame as soon as it is complete.
#include "eth_parser/capture_reader.hpp"
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "support/capture_stream.hpp"
#include "support/eventually.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/zenda_library.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A capture file begins with a 24-byte header before its first record.
constexpr std::size_t FILE_HEADER = 24;

void append(const fs::path& file, std::string_view bytes) {
    // Each call opens the file in append mode, as the capture tool adds to it. The temporary
    // stream flushes and closes at the end of the statement, so the parser sees the bytes at once.
    std::ofstream(file, std::ios::binary | std::ios::app).write(bytes.data(), bytes.size());
}

class LiveView : public testing::Test {
  protected:
    void SetUp() override {
        test_zenda_routine();
        // The stream state is global, so it is reset here to stop one test's sequence numbers
        // reaching the next.
        stream_state() = StreamState{};
    }

    void TearDown() override {
        if (parser_) stop();
    }

    // The board's stream as the capture tool writes it, in a folder of its own to copy from:
    // the content of each file.
    std::vector<std::string> recorded(StreamOptions options, int frames,
                                      std::int64_t size_limit = 150'000'000) {
        // The capture is written in `source`, and then output.pcap, output.pcap1 and so on are
        // read until a number is missing. Removing `source` afterwards lets the next call start
        // from an empty folder.
        write_capture(source.path(), params, std::move(options), frames, size_limit);
        std::vector<std::string> files;
        for (int file = 0; fs::exists(source / name_of(file)); ++file)
            files.push_back(file_content(source / name_of(file)));
        fs::remove_all(source.path());
        return files;
    }

    static std::string name_of(int file) {
        return "output.pcap" + (file == 0 ? std::string() : std::to_string(file));
    }

    // A one-frame capture holds four equal records with this profile, so the size of one record is
    // the file size less its header, divided by four.
    std::size_t record_bytes() { return (recorded({}, 1)[0].size() - FILE_HEADER) / 4; }

    eth_parser& start(bool keepCapFile = true) {
        // With keepCapFile false, the parser deletes each capture file once it has read the file
        // whole.
        parser_ = std::make_unique<eth_parser>(nullptr, params, keepCapFile, true, true);
        parser_->capturedFilename = (dir / "output.pcap").string();
        parser_->set_timings(FollowerTimings{0.005s, 4, 0.5s, 3, 0s, 150'000'000});
        parser_->set_outbox(&outbox);
        parser_->set_live_view(true);
        // Stdout is captured before the parser starts, so all of its output is caught. Every start
        // must be followed by stop(), which ends the capture; TearDown makes sure of this.
        testing::internal::CaptureStdout();
        parser_->start();
        return *parser_;
    }

    // Stops the parser and gives what it printed.
    std::string stop() {
        // The parser is stopped and joined before the captured output is read, so nothing it
        // prints is lost.
        parser_->stop_eth(true);
        parser_->join();
        parser_.reset();
        return testing::internal::GetCapturedStdout();
    }

    ScratchDir dir;
    ScratchDir source;
    ConfigParams params = test_profiles::four_packet_frames();
    SafeQueue<Json> outbox;

  private:
    std::unique_ptr<eth_parser> parser_;
};

}  // namespace

TEST_F(LiveView, ARecordSplitAcrossTwoAppendsIsReadWholeOnceTheRestArrives) {
    const std::size_t record = record_bytes();
    const std::string capture = recorded({}, 2)[0];
    // The cut falls halfway through the second record: one whole record, then half of the next.
    const std::size_t cut = FILE_HEADER + record + record / 2;
    append(dir / "output.pcap", capture.substr(0, cut));

    eth_parser& parser = start();
    ASSERT_TRUE(eventually([&] { return parser.packets_read() == 1; }));
    // The sleep gives the parser time to take the half record by mistake, if it were going to.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(parser.packets_read(), 1) << "half a record was taken for one";

    append(dir / "output.pcap", capture.substr(cut));
    EXPECT_TRUE(eventually([&] { return outbox.size() == 2; }));
    const std::string out = stop();
    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
    EXPECT_EQ(out.find("Pkt drop"), std::string::npos) << out;
}

TEST_F(LiveView, AFrameSpanningARotationIsShownAndEachFileReadWholeIsDeleted) {
    // Two records a file: every frame spans two files.
    const std::int64_t limit = static_cast<std::int64_t>(FILE_HEADER + 2 * record_bytes());
    const std::vector<std::string> files = recorded({}, 2, limit);
    ASSERT_EQ(files.size(), 4u);
    append(dir / "output.pcap", files[0]);

    eth_parser& parser = start(false);
    ASSERT_TRUE(eventually([&] { return parser.packets_read() == 2; }));
    // Two records are not a whole frame, so nothing is pushed yet. The first file must not be
    // deleted while the capture can still continue into the next file.
    EXPECT_TRUE(outbox.empty());
    EXPECT_TRUE(fs::exists(dir / "output.pcap")) << "deleted before the capture went on";
    for (int file = 1; file < 4; ++file) append(dir / name_of(file), files[file]);

    EXPECT_TRUE(eventually([&] { return outbox.size() == 2; }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(dir / "output.pcap2"); }));
    EXPECT_FALSE(fs::exists(dir / "output.pcap"));
    EXPECT_FALSE(fs::exists(dir / "output.pcap1"));
    // The last file may still be growing, so it survives even though its records have been read.
    EXPECT_TRUE(fs::exists(dir / "output.pcap3")) << "the file being written was deleted";
    const std::string out = stop();
    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(out.find("Pkt drop"), std::string::npos) << out;
}

TEST_F(LiveView, ADroppedPacketIsDetectedAsInTheDefaultMode) {
    StreamOptions options;
    // Packet 5, the second frame's first packet, is dropped. That frame is discarded and reported,
    // and frames 0, 2 and 3 are pushed.
    options.faults.dropped = {5};
    append(dir / "output.pcap", recorded(options, 4)[0]);

    start();
    EXPECT_TRUE(eventually([&] { return outbox.size() == 3; }));
    const std::string out = stop();
    EXPECT_NE(out.find("Pkt drop: FrameNum  1  SeqNum  6  Old SeqNum  4"), std::string::npos)
        << out;
    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 2, 3}));
}

TEST(CaptureReading, ARecordCutAtTheEndIsHeldBackUntilItIsWhole) {
    ScratchDir dir;
    const ConfigParams params = test_profiles::four_packet_frames();
    write_capture(dir.path(), params, {}, 1);
    const std::string capture = file_content(dir / "output.pcap");
    // Cutting 100 bytes from the end leaves three whole records and part of the fourth.
    const std::size_t cut = capture.size() - 100;
    const fs::path growing = dir / "growing.pcap";
    append(growing, capture.substr(0, cut));

    CaptureReader reader(growing.string());
    double time = 0;
    Bytes frame;
    for (int record = 0; record < 3; ++record) ASSERT_TRUE(reader.next(time, frame));
    // A cut record is neither returned nor reported as an error while the file may still grow.
    EXPECT_FALSE(reader.next(time, frame));
    EXPECT_TRUE(reader.holds_partial_record());
    EXPECT_TRUE(reader.error().empty());

    append(growing, capture.substr(cut));
    ASSERT_TRUE(reader.next(time, frame));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.data()), frame.size()),
              capture.substr(capture.size() - frame.size()));
    EXPECT_FALSE(reader.holds_partial_record());

    // Known complete, a file that ends inside a record is damaged.
    append(growing, capture.substr(FILE_HEADER, 10));
    // The ten appended bytes start a fifth record that is never finished.
    EXPECT_FALSE(reader.next(time, frame));
    reader.mark_complete();
    EXPECT_FALSE(reader.error().empty());
}
