/*
 * Drives the capture parser over generated pcap captures and checks which frame numbers reach its
 * outbox and what it prints. The fixture resets the state returned by stream_state() before each
 * test, because that state outlives every parser. A test can therefore deliberately let a second
 * parser carry on from the first. Direct tests hand one file to processData. Follower tests call
 * start and join, so the parser walks output.pcap, output.pcap1 and on, with short timings so that
 * giving up on an idle or absent file comes quickly.
 */
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "support/capture_stream.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/zenda_library.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Counts matches that may overlap, since each search restarts one character after the last hit;
// for example "aa" in "aaa" counts 2.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Fixture with one scratch folder per test; its outbox collects the frames that every parser made
// in the test pushes.
class CaptureFollower : public testing::Test {
  protected:
    // Without this reset, a test would inherit the previous test's last sequence number and report
    // its own first packet as a drop.
    void SetUp() override {
        test_zenda_routine();
        StreamState& st = stream_state();
        st.seqNum = -1;
        st.badFrameNum = -1;
        st.compChirpList.clear();
        st.DELTA_DELAY = 0;
    }

    // Both check flags go to the parser together; every parser reads output.pcap in the scratch
    // folder and takes the fast timings as they stand now, so tests change them before calling
    // this.
    std::unique_ptr<eth_parser> make_parser(bool keepCapFile = true, bool checks = true) {
        auto parser = std::make_unique<eth_parser>(nullptr, params, keepCapFile, checks, checks);
        parser->capturedFilename = (dir / "output.pcap").string();
        parser->set_timings(fast);
        parser->set_outbox(&outbox);
        return parser;
    }

    // Parses one file directly and returns what the parser printed.
    std::string parse(eth_parser& parser, const std::string& name = "output.pcap") {
        testing::internal::CaptureStdout();
        parser.processData((dir / name).string(), params);
        return testing::internal::GetCapturedStdout();
    }

    ScratchDir dir;
    ConfigParams params = test_profiles::four_packet_frames();
    SafeQueue<Json> outbox;
    FollowerTimings fast{0.005s, 4, 0.01s, 3, 0s, 150'000'000};
};

}  // namespace

TEST(Pacing, SpreadsTheCaptureTimeLeftOverFrames) {
    EXPECT_DOUBLE_EQ(pacing_delay(12, 2, 100), 0.185);
    // A first argument not above the second, or a zero third argument, gives no delay.
    EXPECT_EQ(pacing_delay(2, 12, 100), 0);
    EXPECT_EQ(pacing_delay(12, 2, 0), 0);
}

TEST_F(CaptureFollower, FrameCompletesOnItsLastSequenceNumber) {
    StreamOptions options;
    options.faults.dropped = {3};  // the last packet of frame 0
    write_capture(dir.path(), params, options, 1);
    auto parser = make_parser();
    parse(*parser);
    EXPECT_TRUE(pushed_frame_numbers(outbox).empty());

    write_capture(dir.path(), params, StreamOptions{}, 1);
    // The same parser then reads a whole frame 0; had seqNum kept the previous run's value, the
    // restart at sequence 0 would count as a gap.
    stream_state().seqNum = -1;
    parse(*parser);
    EXPECT_EQ(pushed_frame_numbers(outbox), std::vector<std::int64_t>{0});
}

TEST_F(CaptureFollower, GapInsideAFrameSkipsOnlyThatFrame) {
    StreamOptions options;
    // With four packets a frame, sequence 5 is inside frame 1: the parser sees 6 right after 4 and
    // loses only frame 1.
    options.faults.dropped = {5};
    write_capture(dir.path(), params, options, 4);
    auto parser = make_parser();
    const std::string out = parse(*parser);
    EXPECT_NE(out.find("Pkt drop: FrameNum  1  SeqNum  6  Old SeqNum  4"), std::string::npos)
        << out;
    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 2, 3}));
    // The lost frame's partial chirps leave nothing behind.
    EXPECT_TRUE(stream_state().compChirpList.empty());
}

TEST_F(CaptureFollower, GapOverAFramesLastPacketSpoilsTheNextFrameToo) {
    StreamOptions options;
    // Sequence 7 ends frame 1, so frame 1 never completes, and the gap seen at sequence 8 costs
    // frame 2 as well; 0 and 3 remain.
    options.faults.dropped = {7};
    write_capture(dir.path(), params, options, 4);
    auto parser = make_parser();
    parse(*parser);
    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 3}));
}

TEST_F(CaptureFollower, RecordWithoutDataPacketMakesTheNextPacketADrop) {
    {
        // The block ends the writer before the parser opens the file; a 60-byte non-data record
        // goes in ahead of the sixth packet, sequence 5, of frame 1.
        RotatingCaptureWriter writer(dir.path(), 150'000'000);
        DataStream stream(params, StreamOptions{});
        int packets = 0;
        const std::vector<std::uint8_t> arp(60, 0x11);
        for (int f = 0; f < 3; ++f) {
            stream.next_frame([&](Bytes frame, double time) {
                if (++packets == 6) writer.write(arp, time);
                writer.write(frame, time);
            });
        }
    }
    auto parser = make_parser();
    const std::string out = parse(*parser);
    // After the stray record the old sequence stands at -1, so sequence 5 is reported as a drop
    // and frame 1 is lost.
    EXPECT_NE(out.find("SeqNum  5  Old SeqNum  -1"), std::string::npos) << out;
    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 2}));
}

TEST_F(CaptureFollower, NewParserContinuesTheStreamOfThePreviousOne) {
    StreamOptions later;
    // The later stream picks up at sequence 8, frame 2, right after the two frames (sequences 0 to
    // 7) of the first.
    later.first_sequence = 8;
    later.first_frame = 2;
    write_capture(dir.path(), params, StreamOptions{}, 2);
    parse(*make_parser());
    write_capture(dir.path(), params, later, 2);
    const std::string continued = parse(*make_parser());
    EXPECT_EQ(continued.find("Pkt drop"), std::string::npos) << continued;

    // A stream that starts over is a gap for the parser that follows.
    write_capture(dir.path(), params, StreamOptions{}, 2);
    const std::string restarted = parse(*make_parser());
    EXPECT_NE(restarted.find("Pkt drop: FrameNum  0  SeqNum  0  Old SeqNum  15"), std::string::npos)
        << restarted;
    // The first two parsers push frames 0 to 3; of the restarted stream, frame 0 holds the drop
    // and only frame 1 is pushed.
    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 1, 2, 3, 1}));
}

TEST_F(CaptureFollower, CheckFailuresAreReportedAndTheFrameStillShown) {
    StreamOptions options;
    // Checks are on by default in make_parser, so each bad chirp is printed, yet frame 0 is still
    // pushed.
    options.faults.bad_crc = {1};
    options.faults.bad_checksum = {2};
    write_capture(dir.path(), params, options, 1);
    const std::string out = parse(*make_parser());
    EXPECT_NE(out.find("CRCFAIL: Chirp  1"), std::string::npos) << out;
    EXPECT_NE(out.find("UDP CheckSum Fail: Chirp  2"), std::string::npos) << out;
    EXPECT_EQ(pushed_frame_numbers(outbox), std::vector<std::int64_t>{0});
}

TEST_F(CaptureFollower, StopEndsTheParseAtTheNextRecordAndTheFileCountsAsParsed) {
    write_capture(dir.path(), params, StreamOptions{}, 2);
    // This parser deletes files it has parsed; stopped beforehand, it pushes nothing and leaves
    // FILE_CAPTURE_TIME at 0.
    auto parser = make_parser(false);
    parser->stop_eth(true);
    const std::string out = parse(*parser);
    EXPECT_NE(out.find("###### File Parsed ######"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "output.pcap"));
    EXPECT_TRUE(pushed_frame_numbers(outbox).empty());
    EXPECT_EQ(stream_state().FILE_CAPTURE_TIME, 0);
}

TEST_F(CaptureFollower, RecordCutShortEndsTheFileWithoutReadingPastIt) {
    write_capture(dir.path(), params, StreamOptions{}, 2);
    // Cutting 100 bytes damages the last record, which belongs to frame 1, so only frame 0 is
    // pushed.
    fs::resize_file(dir / "output.pcap", fs::file_size(dir / "output.pcap") - 100);
    const std::string out = parse(*make_parser());
    EXPECT_NE(out.find("ends in a damaged record"), std::string::npos) << out;
    EXPECT_EQ(pushed_frame_numbers(outbox), std::vector<std::int64_t>{0});
}

TEST_F(CaptureFollower, MissingFileIsReportedAndParsedAsEmpty) {
    // No file of this name exists, yet the parse still ends with the usual parsed line.
    const std::string out = parse(*make_parser(), "output.pcap7");
    EXPECT_NE(out.find("cannot be read"), std::string::npos) << out;
    EXPECT_NE(out.find("###### File Parsed ######"), std::string::npos);
}

struct FileOrderCase {
    const char* name;
    bool keepCapFile;
};

// Gives gtest the case name when it prints a parameter.
void PrintTo(const FileOrderCase& c, std::ostream* out) {
    *out << c.name;
}

// The same fixture, run once for each FileOrderCase.
class FollowerRun : public CaptureFollower, public testing::WithParamInterface<FileOrderCase> {};

TEST_P(FollowerRun, TakesFilesInOrderAndEndsAfterTheIdleLastOne) {
    // 6 packets fill a file; the third file stays below the size and stops growing.
    const std::int64_t limit = 6000;
    // Four frames make 16 packets, written as files of 6, 6 and 4 packets.
    write_capture(dir.path(), params, StreamOptions{}, 4, limit);
    // A file that reaches the limit counts as complete; the smaller third one is taken as the last
    // only after it has stayed idle.
    fast.complete_size = limit;
    auto parser = make_parser(GetParam().keepCapFile);
    testing::internal::CaptureStdout();
    parser->start();
    parser->join();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(pushed_frame_numbers(outbox), (std::vector<std::int64_t>{0, 1, 2, 3}));
    const std::string base = (dir / "output.pcap").string();
    const auto first = out.find("Parsing File:  " + base + "\n");
    const auto second = out.find("Parsing File:  " + base + "1\n");
    const auto third = out.find("Parsing File:  " + base + "2\n");
    // npos is the largest value, so the ordered chain together with third != npos proves that all
    // three lines were found.
    EXPECT_TRUE(first < second && second < third && third != std::string::npos) << out;
    EXPECT_EQ(count_of(out, "Parsing File:"), 3u) << out;
    EXPECT_NE(out.find("Last File Processed\nParsing Done.\n"), std::string::npos);
    EXPECT_NE(out.find("Output.pcap file not found or device doesn't Send any Packets.....\n"
                       "Exiting Parser....\n"),
              std::string::npos);
    for (const char* name : {"output.pcap", "output.pcap1", "output.pcap2"}) {
        EXPECT_EQ(fs::exists(dir / name), GetParam().keepCapFile) << name;
    }
    // The parser counts as stopped after ending on its own, with no stop_eth(true) call.
    EXPECT_TRUE(parser->stop_eth());
}

// Runs the follower once deleting and once keeping parsed files; the lambda names each run by its
// name field.
INSTANTIATE_TEST_SUITE_P(CaptureFollower, FollowerRun,
                         testing::Values(FileOrderCase{"deleting", false},
                                         FileOrderCase{"keeping", true}),
                         [](const testing::TestParamInfo<FileOrderCase>& c) {
                             return std::string(c.param.name);
                         });

// With no file at all, only the two giving-up lines are printed.
TEST_F(CaptureFollower, GivesUpWhenNoFileAppears) {
    auto parser = make_parser();
    testing::internal::CaptureStdout();
    parser->start();
    parser->join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Output.pcap file not found or device doesn't Send any Packets.....\n"
              "Exiting Parser....\n");
    EXPECT_TRUE(parser->stop_eth());
}

TEST_F(CaptureFollower, FileVanishingWhileWatchedIsLookedForAgain) {
    // The file holds no valid capture; it is removed while watched, and the follower ends by
    // looking for it again instead of parsing it.
    std::ofstream(dir / "output.pcap") << "partial";
    fast.idle_limit = 1000;  // would watch for seconds
    auto parser = make_parser();
    testing::internal::CaptureStdout();
    parser->start();
    std::this_thread::sleep_for(50ms);
    fs::remove(dir / "output.pcap");
    parser->join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Exiting Parser...."), std::string::npos) << out;
    // No parse ever starts on the removed file.
    EXPECT_EQ(out.find("Parsing File:"), std::string::npos) << out;
}

// Only a new capture terminal empties the capture folder, and the file that appears under the
// same name then belongs to the parser made with it.
TEST_F(CaptureFollower, AFileOfANewCaptureIsLeftToTheNewParser) {
    // Once the file is removed, the missing-file timings keep the follower waiting past the test's
    // end, so only the stop_eth call ends it.
    std::ofstream(dir / "output.pcap") << "partial";
    fast.idle_limit = 50;
    fast.missing_wait = 0.05s;
    fast.missing_limit = 1000;
    auto parser = make_parser(false);
    testing::internal::CaptureStdout();
    parser->start();
    std::this_thread::sleep_for(50ms);
    fs::remove(dir / "output.pcap");
    std::this_thread::sleep_for(50ms);
    std::ofstream(dir / "output.pcap") << "new capture";
    std::this_thread::sleep_for(500ms);  // idle long enough to be taken as a last file
    parser->stop_eth(true);
    parser->join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Parsing File:"), std::string::npos) << out;
    // The file written after the removal is left untouched, even though this parser was made not
    // to keep files.
    EXPECT_EQ(file_content(dir / "output.pcap"), "new capture");
}

// One file of a running capture goes bad under the follower (the disk, another program, a
// user): it loses that file's frames and the one the gap spoils, says so, and goes on with the
// next file.
struct DamagedFileCase {
    const char* name;
    std::function<void(const fs::path& file)> damage;
    // Frame numbers expected in the outbox once the damaged file has been passed.
    std::vector<std::int64_t> frames;
    // Text the follower must print about the damaged file.
    const char* reported;
};

void PrintTo(const DamagedFileCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedCaptureFile : public CaptureFollower,
                           public testing::WithParamInterface<DamagedFileCase> {};

TEST_P(DamagedCaptureFile, LosesOnlyItsOwnFramesAndTheFollowerGoesOn) {
    // 6 packets fill a file, 4 make a frame: the second file holds the end of frame 1 and all
    // of frame 2, the third file begins with frame 3, which the gap spoils.
    const std::int64_t limit = 6000;
    // Eight frames make 32 packets, so output.pcap to output.pcap4 hold 6 each and output.pcap5
    // holds the last 2.
    write_capture(dir.path(), params, StreamOptions{}, 8, limit);
    fast.complete_size = limit;
    // The damage comes after the whole capture is written and before the parser starts.
    GetParam().damage(dir / "output.pcap1");
    auto parser = make_parser(false);
    testing::internal::CaptureStdout();
    parser->start();
    parser->join();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(pushed_frame_numbers(outbox), GetParam().frames) << out;
    EXPECT_NE(out.find(GetParam().reported), std::string::npos) << out;
    EXPECT_NE(out.find("Parsing File:  " + (dir / "output.pcap5").string()), std::string::npos)
        << out;
    // Parsed files are deleted; output.pcap1, the damaged one, is not checked.
    for (const char* name : {"output.pcap", "output.pcap2", "output.pcap5"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

// Truncating to 3000 bytes keeps the packets that finish frame 1, so only frames 2 and 3 are lost;
// every other case loses frames 1 to 3.
INSTANTIATE_TEST_SUITE_P(
    CaptureFollower, DamagedCaptureFile,
    testing::Values(DamagedFileCase{"deleted",
                                    [](const fs::path& file) { fs::remove(file); },
                                    {0, 4, 5, 6, 7},
                                    "is missing"},
                    DamagedFileCase{"truncated",
                                    [](const fs::path& file) { fs::resize_file(file, 3000); },
                                    {0, 1, 4, 5, 6, 7},
                                    "ends in a damaged record"},
                    DamagedFileCase{"unreadable header",
                                    [](const fs::path& file) {
                                        // Filler bytes replace the pcap header, so the file cannot
                                        // be opened as a capture.
                                        std::ofstream(file, std::ios::binary | std::ios::trunc)
                                            << std::string(6000, 'x');
                                    },
                                    {0, 4, 5, 6, 7},
                                    "cannot be read"},
                    DamagedFileCase{"a folder in its place",
                                    [](const fs::path& file) {
                                        // A directory under the file's name is also reported as
                                        // unreadable.
                                        fs::remove(file);
                                        fs::create_directories(file / "inside");
                                    },
                                    {0, 4, 5, 6, 7},
                                    "cannot be read"}),
    [](const testing::TestParamInfo<DamagedFileCase>& c) {
        std::string name = c.param.name;
        // gtest parameter names allow only letters, digits and underscores, so spaces become
        // underscores.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });
