#pragma once

#include "board_stream/scene.hpp"
#include "platform/json.hpp"
#include "support/board_sim.hpp"
#include "support/process_tree.hpp"
#include "support/push_client.hpp"
#include "support/scratch_dir.hpp"
#include "support/virtual_display.hpp"
#include "support/virtual_link.hpp"
#include "support/visualizer_run.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// visualizer.run streaming the virtual board the way a user without a probe runs it: the board
// in a network namespace of its own, showing two point targets over a veth pair; an X server
// (Xvfb) for the capture window; the program in a scratch working folder that the capture
// tool's own user may enter; a client on the push channel. Everything of it ends with it.
class StreamingRig {
  public:
    static const std::vector<Target> TARGETS;

    // `name` keeps the network link apart from other users' (at most 11 letters and digits).
    // Where no link can be made, nothing else is started: usable() is false and why_not()
    // says why.
    explicit StreamingRig(const std::string& name);
    ~StreamingRig();
    StreamingRig(const StreamingRig&) = delete;
    StreamingRig& operator=(const StreamingRig&) = delete;

    bool usable() const { return link_.usable(); }
    const std::string& why_not() const { return link_.why_not(); }

    // The UI's streaming setup of the first built-in profile on the board's command port and
    // the PC's end of the link, checks on.
    Json setup_request(bool keep_capture_files) const;
    // Posts it to the program; its answer (null when none came).
    Json setup(const Json& request);
    // Has the program send one command line (ending in "\\n") to the board, through its queue (the
    // virtual board prints nothing between replies for a synchronised send to wait for). Its
    // answer's "response".
    std::string send_to_board(const std::string& command);
    // Asks the program to close; its answer (null when none came).
    Json close();

    // The next `count` range profiles that follow the next "% Configuration End" echo on the
    // push channel; fewer when `timeout` passes first.
    std::vector<Json> profiles_after_configuration(std::size_t count,
                                                   std::chrono::milliseconds timeout);

    const std::filesystem::path& dir() const { return dir_.path(); }
    const VirtualLink& link() const { return link_; }
    VisualizerRun& run() { return *run_; }
    PushClient& push() { return *push_; }
    BoardSim& board() { return *board_; }

  private:
    ScratchDir dir_;
    VirtualLink link_;
    std::optional<VirtualDisplay> display_;
    std::unique_ptr<BoardSim> board_;
    std::unique_ptr<VisualizerRun> run_;
    std::unique_ptr<PushClient> push_;
    std::vector<SeenProcess> seen_;
};
