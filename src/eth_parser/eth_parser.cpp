/*
 * Follows a numbered series of capture files on a worker thread, checks each record's packet, and
 * hands every complete good frame to decompression. With the default name, the series is
 * output.pcap, then output.pcap1, output.pcap2 and so on. In the default mode, a file is taken up
 * when it reaches a size limit or stops growing. The first file goes out unpaced and gives the
 * frame count; later files are paced by a per-frame delay built from their capture and processing
 * times. In live view, the current file is read record by record while it grows, and the next one
 * is taken once it appears. StreamState, reached through stream_state(), carries sequence numbers,
 * sizes, counters and timing across all these calls.
 */
#include "eth_parser/eth_parser.hpp"

#include "eth_parser/capture_reader.hpp"
#include "eth_parser/stream_state.hpp"
#include "platform/console.hpp"
#include "websocket_server.hpp"

#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Reads an integer-valued key of the parameter map. A non-object map, a missing key or a
// non-numeric value throws, which run's handler turns into a stopped parser.
std::int64_t parameter(const ConfigParams& params, const char* key) {
    if (!params.is_object() || !params.contains(key) || !params[key].is_number()) {
        throw std::runtime_error(std::string("configuration parameter ") + key + " is missing");
    }
    return params[key].get<std::int64_t>();
}

// Failures, such as a name that is already gone, land in the error code, so removal never throws.
void remove_file(const std::string& name) {
    std::error_code ignored;
    fs::remove(name, ignored);
}

}  // namespace

// Example: 2.0 s of capture, 0.5 s of processing and 100 frames give 0.015 s per frame, which
// times 1.85 is about 0.028 s. Processing slower than the capture clamps to 0 rather than giving a
// negative pause.
double pacing_delay(double capture_time, double processing_time, std::int64_t frames_in_file) {
    if (frames_in_file == 0) return 0;
    return std::max((capture_time - processing_time) / static_cast<double>(frames_in_file), 0.0) *
           PACING_FACTOR;
}

eth_parser::eth_parser(std::shared_ptr<WebSocketServer> websocket_, ConfigParams configParams_,
                       bool keepCapFile, bool checkCRC_, bool verifyCheckSum_, bool dcmpFrame_)
    : websocket(std::move(websocket_)),
      configParams(std::move(configParams_)),
      deleteCapFile(!keepCapFile),
      checkCRC(checkCRC_),
      verifyCheckSum(verifyCheckSum_),
      dcmpFrame(dcmpFrame_) {}

// Sets the stop flag first so the loops return, then waits for the thread, whose lambda uses this
// object's members.
eth_parser::~eth_parser() {
    stop_eth(true);
    join();
}

void eth_parser::start() {
    // exchange sets the flag and returns its previous value, so a second call throws instead of
    // assigning over a joinable std::thread, which would terminate the program.
    if (started_.exchange(true)) throw std::logic_error("a capture parser runs only once");
    thread_ = std::thread([this] {
        // Named, so that its processor time shows apart from the other threads' (top -H).
        pthread_setname_np(pthread_self(), "eth_parser");
        run();
        // Set only after run returns, so is_alive turns false once the thread has left run.
        finished_ = true;
    });
}

void eth_parser::join() {
    // A thread cannot join itself, so the join is skipped when the destructor runs on the parser
    // thread.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void eth_parser::startTimer() {
    stream_state().startTime = std::chrono::steady_clock::now();
}

double eth_parser::stopTimer() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         stream_state().startTime)
        .count();
}

// A set outbox takes precedence over the push server; with neither, the data is dropped.
void eth_parser::_send_to_ui(Json data) {
    if (outbox_ != nullptr) {
        outbox_->put(std::move(data));
    } else if (websocket) {
        websocket->data_to_send().put(std::move(data));
    }
}

// Zero or negative pauses, such as a DELTA_DELAY of 0, return at once.
void eth_parser::sleep_for(std::chrono::duration<double> pause) const {
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

void eth_parser::run() {
    // An escaping failure would end the whole program from this thread; end the parser instead.
    try {
        // In the default mode, the first pass measures one file, then steady_step repeats until
        // stop_eth is set by give_up, by the first pass's Last branch, or from outside.
        if (liveView_) {
            follow_live();
        } else {
            establishFlowControl();
            while (!stop_eth()) steady_step();
        }
    } catch (const std::exception& error) {
        console_line("Parser stopped:", error.what());
        stop_eth(true);
    }
}

// fileNum 0 with an empty suffix is the base name itself; the next file is the base name plus "1",
// and so on.
void eth_parser::advance_file() {
    ++fileNum;
    file = std::to_string(fileNum);
}

// Looks exactly one number ahead. With file 3 missing and file 4 present, it moves to 4; if 4 is
// absent too, it returns false and changes nothing.
bool eth_parser::skip_missing_file() {
    const std::string missing = current_file();
    const std::string next = capturedFilename + std::to_string(fileNum + 1);
    if (!fs::exists(next)) return false;
    console_line("Capture file", missing, "is missing; going on with", next);
    advance_file();
    StreamState& st = stream_state();
    // The size and idle counters belong to the watched file, so they restart with the new one.
    st.COUNT = st.PREV_FILE_SIZE = 0;
    checkFileTimes = 0;
    return true;
}

void eth_parser::pass_unreadable_file() {
    // The file goes to processData despite the failed size read, so whatever CaptureReader can
    // read of it is still parsed before moving on.
    processData(current_file(), configParams);
    advance_file();
    StreamState& st = stream_state();
    st.COUNT = st.PREV_FILE_SIZE = 0;
}

void eth_parser::give_up() {
    console_line("Output.pcap file not found or device doesn't Send any Packets.....");
    sleep_for(timings_.exit_pause);
    console_line("Exiting Parser....");
    stop_eth(true);
}

// Returns only once stop_eth is set. With the defaults of 3 and 5 s, the fourth wait ends in
// give_up, which sets the flag about 20 s after entry unless the parser is stopped earlier.
void eth_parser::wait_out_replaced_capture() {
    while (!stop_eth()) {
        sleep_for(timings_.missing_wait);
        if (++checkFileTimes > timings_.missing_limit) {
            checkFileTimes = 0;
            give_up();
        }
    }
}

// Checks after every wait. With the defaults, the file may appear within three 5 s waits; the
// fourth empty wait gives up. The counter is cleared on either outcome.
bool eth_parser::wait_for_file() {
    while (!fs::exists(current_file())) {
        sleep_for(timings_.missing_wait);
        if (++checkFileTimes > timings_.missing_limit) {
            checkFileTimes = 0;
            give_up();
            return false;
        }
    }
    checkFileTimes = 0;
    return true;
}

// Polls the size every poll_period. COUNT rises on each poll that finds the size unchanged and is
// not cleared when the file grows, so Last follows the 51st unchanged poll since the caller's last
// reset under the default limit of 50. That is about 5.1 s for a file that stopped at once. A
// shrinking size changes nothing.
eth_parser::Watch eth_parser::watch_file() {
    StreamState& st = stream_state();
    for (;;) {
        sleep_for(timings_.poll_period);
        std::error_code error;
        const auto size = fs::file_size(current_file(), error);
        // A failed size read on a name that still exists means something other than a regular file
        // stands there.
        if (error) return fs::exists(current_file()) ? Watch::Unreadable : Watch::Vanished;
        const auto bytes = static_cast<std::int64_t>(size);
        // At the size limit, 150,000,000 bytes by default, the file counts as complete without
        // waiting for the idle count.
        if (bytes >= timings_.complete_size) return Watch::Complete;
        if (bytes > st.PREV_FILE_SIZE) {
            st.PREV_FILE_SIZE = bytes;
        } else if (bytes == st.PREV_FILE_SIZE) {
            ++st.COUNT;
        }
        if (st.COUNT > timings_.idle_limit) return Watch::Last;
    }
}

// Runs once before steady_step, and its loop body never repeats because every branch leaves it.
// Deletion is switched off for processData during the pass, and the base name is removed at the
// end instead.
void eth_parser::establishFlowControl() {
    StreamState& st = stream_state();
    st.PREV_FILE_SIZE = st.COUNT = st.CURRENT_FRAME_PARSING = st.FRAMES_IN_FILE = 0;
    st.DELTA_DELAY = st.FILE_CAPTURE_TIME = 0;
    const bool keep_deleting = deleteCapFile;
    deleteCapFile = false;
    for (;;) {
        if (!wait_for_file()) break;
        const Watch watch = watch_file();
        if (watch == Watch::Vanished) {
            wait_out_replaced_capture();
            // The first file now belongs to the new capture, not to this pass.
            deleteCapFile = keep_deleting;
            return;
        }
        // A first file that went idle below the size limit is taken as the whole capture, so
        // parsing stops after it.
        if (watch == Watch::Last) {
            processData(current_file(), configParams);
            console_line("Last File Processed");
            console_line("Parsing Done.");
            stop_eth(true);
            break;
        }
        if (watch == Watch::Unreadable) {
            pass_unreadable_file();
            break;
        }
        startTimer();
        processData(current_file(), configParams);
        const double processing = stopTimer();
        advance_file();
        st.COUNT = st.PREV_FILE_SIZE = 0;
        // CURRENT_FRAME_PARSING holds the last completed frame's number, used here as the file's
        // frame count. steady_step never updates FRAMES_IN_FILE, so this count paces every later
        // file.
        st.FRAMES_IN_FILE = st.CURRENT_FRAME_PARSING;
        st.DELTA_DELAY = pacing_delay(st.FILE_CAPTURE_TIME, processing, st.FRAMES_IN_FILE);
        console_line("Dumping Time: ", st.FILE_CAPTURE_TIME, "Delay: ", st.DELTA_DELAY);
        break;
    }
    // Removes the base name, which is the first file when fileNum started at 0; a name that is
    // already gone is ignored.
    deleteCapFile = keep_deleting;
    if (deleteCapFile) remove_file(capturedFilename);
}

// Handles one file, or one missing-file wait, per call; after each return, run's loop checks
// stop_eth again.
void eth_parser::steady_step() {
    StreamState& st = stream_state();
    if (!fs::exists(current_file())) {
        if (skip_missing_file()) return;
        sleep_for(timings_.missing_wait);
        // The counter carries over calls and is cleared once the file exists, so give_up needs the
        // limit plus one consecutive missing calls.
        if (++checkFileTimes > timings_.missing_limit) give_up();
        return;
    }
    checkFileTimes = 0;
    const Watch watch = watch_file();
    if (watch == Watch::Vanished) {
        if (!skip_missing_file()) wait_out_replaced_capture();
        return;
    }
    if (watch == Watch::Unreadable) {
        pass_unreadable_file();
        return;
    }
    if (watch == Watch::Complete) {
        startTimer();
        processData(current_file(), configParams);
        const double processing = stopTimer();
        // Only this file's capture time and processing time change the delay; the frame count
        // comes from the first pass.
        st.DELTA_DELAY = pacing_delay(st.FILE_CAPTURE_TIME, processing, st.FRAMES_IN_FILE);
        advance_file();
        st.COUNT = st.PREV_FILE_SIZE = 0;
        return;
    }
    // Unlike the first pass, parsing does not stop here. A kept file is stepped past by name; a
    // deleted one is found missing on the next call and is skipped to its successor or waited for.
    processData(current_file(), configParams);
    console_line("Last File Processed");
    if (!deleteCapFile) advance_file();
    console_line("Parsing Done.");
}

eth_parser::StreamKeys eth_parser::stream_keys(const ConfigParams& params) const {
    return {parameter(params, "pktLen"), parameter(params, "crcType"),
            parameter(params, "pktsPerFrame")};
}

void eth_parser::read_record(Bytes frame, const StreamKeys& keys) {
    StreamState& st = stream_state();
    // The previous number is kept so handle_packet can compare the two records. seqNum is
    // overwritten before the failure check, so a failed record's number is what the next record is
    // compared against.
    const std::int64_t oldSeqNum = st.seqNum;
    const PacketResult packet = parse_one_packet(frame, keys.pktLen, st.badFrameNum, keys.crcType);
    st.seqNum = packet.sequenceNumber;
    if (packet.result == FAIL) return;
    // This thread alone counts; others only read.
    packets_read_.store(packets_read_.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    handle_packet(packet, oldSeqNum, keys.pktsPerFrame);
}

// Reads one file from start to end, or until stopped, then sets FILE_CAPTURE_TIME. When
// deleteCapFile is on, it deletes the file even if it could not be read.
void eth_parser::processData(const std::string& capturedFileName, const ConfigParams& params) {
    StreamState& st = stream_state();
    // Read outside the try, so a missing key propagates to run and stops the parser instead of
    // being reported as a bad file.
    const StreamKeys keys = stream_keys(params);
    console_line("Parsing File: ", capturedFileName);

    double first_time = 0, last_time = 0;
    bool any_record = false;
    try {
        CaptureReader reader(capturedFileName);
        double timestamp = 0;
        Bytes frame;
        bool reading = true;
        while (!stop_eth() && (reading = reader.next(timestamp, frame))) {
            if (!any_record) first_time = timestamp;
            any_record = true;
            last_time = timestamp;
            read_record(frame, keys);
        }
        // reading is still true only when the loop ended on stop_eth, so a stopped read never
        // marks the file complete.
        if (!reading) reader.mark_complete();
        if (!reader.error().empty()) {
            console_line("Capture file", capturedFileName,
                         "ends in a damaged record:", reader.error());
        }
    } catch (const std::runtime_error& error) {
        console_line("Capture file", capturedFileName, "cannot be read:", error.what());
    }

    console_line("###### File Parsed ######");
    if (deleteCapFile) remove_file(capturedFileName);
    // Example: a first record at 10.0 s and a last at 12.5 s give 2.5 s. A single record or none
    // gives 0, which makes the next pacing_delay 0.
    st.FILE_CAPTURE_TIME = any_record ? last_time - first_time : 0;
}

// With a folder watch, the timeout is rounded up to whole milliseconds, so 0.1 s waits 100 ms and
// a tiny positive timeout still waits 1 ms. Without one, it only sleeps and reports no change.
bool eth_parser::wait_for_change(std::chrono::duration<double> timeout) {
    if (folderWatch_) {
        return folderWatch_->wait(std::chrono::ceil<std::chrono::milliseconds>(timeout));
    }
    sleep_for(timeout);
    return false;
}

// Reads the stream keys once for all files, then follows one file per turn until stopped or given
// up.
void eth_parser::follow_live() {
    // Frames go out as they complete: no pause before any of them.
    stream_state().DELTA_DELAY = 0;
    const StreamKeys keys = stream_keys(configParams);
    try {
        // Watches the capture files' folder, for example OutputPcap for ./OutputPcap/output.pcap.
        // When the watch cannot be set up, folderWatch_ stays null and waits become plain sleeps.
        folderWatch_ = std::make_unique<FolderWatch>(
            fs::path(capturedFilename).parent_path().lexically_normal().string());
    } catch (const std::runtime_error& error) {
        console_line("Following the capture files by polling:", error.what());
    }
    while (!stop_eth()) {
        if (!wait_for_live_file()) return;
        const Followed end = follow_file(keys);
        // After a skip, the next turn follows the new file. After waiting out a replaced capture,
        // stop_eth is set, so the loop ends.
        if (end == Followed::Vanished) {
            if (!skip_missing_file()) wait_out_replaced_capture();
            continue;
        }
        console_line("###### File Parsed ######");
        // Deletion comes before the Stopped check, so a file left part-read on stop is also
        // deleted when deleting is on.
        if (deleteCapFile) remove_file(current_file());
        if (end == Followed::Stopped) return;
        advance_file();
    }
}

// The same bounds as the default mode's waits for a file, but the file is taken up the moment
// it appears rather than at the end of a wait.
bool eth_parser::wait_for_live_file() {
    while (!fs::exists(current_file())) {
        if (stop_eth()) return false;
        // Only a wait that saw no change in the folder counts toward the limit. When polling,
        // every wait counts, as in wait_for_file.
        if (!wait_for_change(timings_.missing_wait) && ++checkFileTimes > timings_.missing_limit) {
            checkFileTimes = 0;
            give_up();
            return false;
        }
    }
    checkFileTimes = 0;
    return true;
}

// Reads everything available, waits for a change and reads again, reusing one reader across passes
// rather than reopening the file.
eth_parser::Followed eth_parser::follow_file(const StreamKeys& keys) {
    const std::string name = current_file();
    console_line("Parsing File: ", name);
    std::optional<CaptureReader> reader;
    bool damage_reported = false;
    for (;;) {
        if (stop_eth()) return Followed::Stopped;
        // Looked at before reading: the capture tool starts the next file only after it has
        // written the last byte of this one, so what is read after this look is all there is.
        const bool rotated = fs::exists(capturedFilename + std::to_string(fileNum + 1));
        // Built lazily because the file can exist before its header is written; construction is
        // retried each poll.
        if (!reader) {
            try {
                reader.emplace(name);
            } catch (const std::runtime_error& error) {
                if (!fs::exists(name)) return Followed::Vanished;
                // Once the next file exists this one stops growing, so an unreadable header means
                // the file is given up.
                if (rotated) {
                    console_line("Capture file", name, "cannot be read:", error.what());
                    return Followed::Rotated;
                }
                // Its header is not written yet.
                wait_for_change(timings_.poll_period);
                continue;
            }
        }
        double timestamp = 0;
        Bytes frame;
        while (!stop_eth() && reader->next(timestamp, frame)) read_record(frame, keys);
        if (stop_eth()) return Followed::Stopped;
        // The reader is told the file is finished only after rotation, since until then a short
        // final record may still be mid-write.
        if (rotated) reader->mark_complete();
        // Without this flag, a damaged tail seen on every poll would be printed each time.
        if (!reader->error().empty() && !damage_reported) {
            console_line("Capture file", name, "ends in a damaged record:", reader->error());
            damage_reported = true;
        }
        // Returning only after this last full read keeps the records written between the look and
        // the read.
        if (rotated) return Followed::Rotated;
        if (!fs::exists(name)) return Followed::Vanished;
        wait_for_change(timings_.poll_period);
    }
}

// A sequence number other than the previous one plus one marks the packet's frame as bad and drops
// the chirps gathered so far.
void eth_parser::handle_packet(const PacketResult& packet, std::int64_t oldSeqNum,
                               std::int64_t pktsPerFrame) {
    StreamState& st = stream_state();
    if (st.seqNum != oldSeqNum + 1) {
        console_line("Pkt drop: FrameNum ", packet.frameNumber, " SeqNum ", st.seqNum,
                     " Old SeqNum ", oldSeqNum);
        st.badFrameNum = packet.frameNumber;
        st.compChirpList.clear();
    }
    if (packet.crcResult == FAIL) console_line("CRCFAIL: Chirp ", packet.chirpNumber);
    if (packet.checkSumResult == FAIL)
        console_line("UDP CheckSum Fail: Chirp ", packet.chirpNumber);
    // Without packets per frame (a frame of no chirps) no frame can ever complete.
    if (packet.frameNumber != st.badFrameNum && pktsPerFrame > 0 &&
        (st.seqNum + 1) % pktsPerFrame == 0) {
        // Example: with pktsPerFrame 64, frames complete at sequence numbers 63, 127, 191 and so
        // on, unless a drop marked the frame bad.
        complete_frame(packet.frameNumber);
    }
}

// Records the frame number for the first pass's count and pauses by DELTA_DELAY to pace output.
// The gathered chirps are cleared whether decompression succeeds or throws; a throw is reported
// and parsing goes on.
void eth_parser::complete_frame(std::int64_t frameNum) {
    StreamState& st = stream_state();
    st.CURRENT_FRAME_PARSING = frameNum;
    sleep_for(std::chrono::duration<double>(st.DELTA_DELAY));
    try {
        decompression(dcmpFrame, configParams, frameNum);
    } catch (const std::exception& error) {
        console_line("Decompression failed: FrameNum ", frameNum, error.what());
    }
    st.compChirpList.clear();
}
