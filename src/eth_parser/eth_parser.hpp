#pragma once

#include "eth_parser/packet_checks.hpp"
#include "eth_parser/parse_configs.hpp"
#include "eth_parser/range_doppler.hpp"
#include "platform/folder_watch.hpp"
#include "platform/json.hpp"
#include "platform/safe_queue.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class WebSocketServer;

// What the packet reader makes of one captured frame.
struct PacketResult {
    int result = PASS;
    std::int64_t frameNumber = -1;
    std::int64_t chirpNumber = -1;
    std::int64_t sequenceNumber = -1;
    int crcResult = PASS;
    int checkSumResult = PASS;
};

// The follower's waits and limits; tests shorten them.
struct FollowerTimings {
    std::chrono::duration<double> poll_period{0.1};
    int idle_limit = 50;
    std::chrono::duration<double> missing_wait{5.0};
    int missing_limit = 3;
    std::chrono::duration<double> exit_pause{0.3};
    std::int64_t complete_size = 150'000'000;
};

inline constexpr double PACING_FACTOR = 1.85;

// Pause before each decompression: the capture time left over per frame, stretched by the
// pacing factor. Without a frame count there is nothing to pace by, so no pause.
double pacing_delay(double capture_time, double processing_time, std::int64_t frames_in_file);

// The capture parser: a worker thread that follows the rotating capture files, checks every
// data packet, and pushes a range profile for every complete good frame.
class eth_parser {
  public:
    explicit eth_parser(std::shared_ptr<WebSocketServer> websocket = nullptr,
                        ConfigParams configParams = ConfigParams(), bool keepCapFile = false,
                        bool checkCRC = false, bool verifyCheckSum = false, bool dcmpFrame = false);
    ~eth_parser();
    eth_parser(const eth_parser&) = delete;
    eth_parser& operator=(const eth_parser&) = delete;

    bool stop_eth() const { return stop_.load(); }
    void stop_eth(bool stop) { stop_.store(stop); }

    // Starts the thread that runs `run`; a parser runs once.
    void start();
    void join();
    bool joinable() const { return thread_.joinable(); }
    bool is_alive() const { return started_.load() && !finished_.load(); }

    void run();
    void establishFlowControl();
    void processData(const std::string& capturedFileName, const ConfigParams& params);
    PacketResult parse_one_packet(Bytes frame, std::int64_t pktLength, std::int64_t badFrameNum,
                                  std::int64_t crctype);
    void decompression(bool dcmp_whole_frame, const ConfigParams& params, std::int64_t frameNum);
    void _send_to_ui(Json data);
    void startTimer();
    double stopTimer();

    void set_timings(const FollowerTimings& timings) { timings_ = timings; }
    // Data packets read so far (records without a data packet left out); any thread may ask.
    std::int64_t packets_read() const { return packets_read_.load(); }
    // Sends the range profiles to this queue instead of a push server's (benchmarks, tests).
    void set_outbox(SafeQueue<Json>* outbox) { outbox_ = outbox; }
    // After the range profiles of every whole frame, also pushes its range-Doppler map. A
    // configuration that gives no map leaves it off and says why on the console.
    void enable_range_doppler(const ChirpPattern& pattern);
    bool range_doppler_enabled() const { return rangeDoppler_ != nullptr; }
    // Live view: instead of whole files, paced, the records of the growing file are read as
    // they are appended and every complete good frame is pushed at once. Set before start().
    void set_live_view(bool on) { liveView_ = on; }
    bool live_view() const { return liveView_; }

    std::shared_ptr<WebSocketServer> websocket;
    ConfigParams configParams;
    bool deleteCapFile;
    bool checkCRC;
    bool verifyCheckSum;
    bool dcmpFrame;
    std::string capturedFilename = "./OutputPcap/output.pcap";
    std::int64_t fileNum = 0;
    std::string file;
    int checkFileTimes = 0;

  private:
    // Unreadable: the name is there but holds no file whose size can be read (a folder).
    enum class Watch { Complete, Last, Vanished, Unreadable };
    // How following a growing file ended: the capture went on into the next file, the parser
    // was stopped, or the file was removed under it.
    enum class Followed { Rotated, Stopped, Vanished };
    // The keys of the parameter map that every record needs.
    struct StreamKeys {
        std::int64_t pktLen;
        std::int64_t crcType;
        std::int64_t pktsPerFrame;
    };

    std::string current_file() const { return capturedFilename + file; }
    void advance_file();
    // When the current file is gone but the capture has gone on into the next one, that one
    // is taken up: true then.
    bool skip_missing_file();
    // Parses what can be read of a file that cannot be watched, then takes the next one.
    void pass_unreadable_file();
    // Waits for the current file to appear; false when the follower gives up.
    bool wait_for_file();
    Watch watch_file();
    void steady_step();
    StreamKeys stream_keys(const ConfigParams& params) const;
    void read_record(Bytes frame, const StreamKeys& keys);
    void follow_live();
    bool wait_for_live_file();
    Followed follow_file(const StreamKeys& keys);
    // Until something changes in the capture folder, or `timeout`; false when nothing did.
    bool wait_for_change(std::chrono::duration<double> timeout);
    void handle_packet(const PacketResult& packet, std::int64_t oldSeqNum,
                       std::int64_t pktsPerFrame);
    void complete_frame(std::int64_t frameNum);
    void give_up();
    // The watched file was removed under us: only a new capture terminal empties the capture
    // folder, and what appears there from now on belongs to the parser made with it, which
    // this one must neither parse nor delete. It waits to be stopped, and gives up as it does
    // when no file appears.
    void wait_out_replaced_capture();
    void sleep_for(std::chrono::duration<double> pause) const;
    void push_range_doppler(const std::vector<std::int16_t>& output, bool complete,
                            std::int64_t frameNum);

    FollowerTimings timings_;
    SafeQueue<Json>* outbox_ = nullptr;
    std::unique_ptr<RangeDopplerMap> rangeDoppler_;
    bool liveView_ = false;
    std::unique_ptr<FolderWatch> folderWatch_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::int64_t> packets_read_{0};
    std::thread thread_;
};
