#include "eth_parser/stream_state.hpp"

// Created on the first call; every later call returns that same object.
StreamState& stream_state() {
    static StreamState state;
    return state;
}
