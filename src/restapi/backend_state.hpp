#pragma once

#include "platform/origin_policy.hpp"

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
    // Where the HTTP server serves the UI, set once its port is known and before it serves;
    // the push server admits the pages served there.
    ServerAddress page_server;
};

// The process-wide backend state.
BackendState& backend_state();

// What a slot holds now.
template <class Worker>
std::shared_ptr<Worker> current_worker(std::shared_ptr<Worker> BackendState::*slot) {
    BackendState& state = backend_state();
    std::lock_guard lock(state.mutex);
    return state.*slot;
}

// Puts `worker` in the slot; what it held before is handed back, so that it goes away (and
// its thread is joined) only outside the lock.
template <class Worker>
std::shared_ptr<Worker> replace_worker(std::shared_ptr<Worker> BackendState::*slot,
                                       std::shared_ptr<Worker> worker) {
    BackendState& state = backend_state();
    std::lock_guard lock(state.mutex);
    std::swap(state.*slot, worker);
    return worker;
}
