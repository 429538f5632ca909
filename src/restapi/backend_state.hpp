#pragma once

#include <memory>
#include <mutex>

class WebSocketServer;
class VisualizerCore;
class PacketCaptureTerminal;
class eth_parser;
class BootLdr;

// The long-lived workers that the REST resources share, at most one of each. Every slot is
// empty at start. `mutex` guards reading and replacing the slots; it is never held while a
// worker is joined or a long operation runs.
struct BackendState {
    std::mutex mutex;
    // Held while the core in `VS_CORE` is started or stopped, so that two requests never run two
    // cores on one port. Recursive: a restart stops and starts under one hold.
    std::recursive_mutex core_changes;
    std::shared_ptr<WebSocketServer> WS;
    std::shared_ptr<VisualizerCore> VS_CORE;
    std::shared_ptr<PacketCaptureTerminal> PACKETTERMINAL;
    std::shared_ptr<eth_parser> ETH_PARSER;
    std::shared_ptr<BootLdr> FLASH_LDR;
};

// The process-wide backend state.
BackendState& backend_state();
