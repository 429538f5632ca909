#pragma once

#include "platform/json.hpp"

#include <optional>
#include <string>

// The streaming setup: the core restarted on the chosen serial port, the capture terminal
// (re)started on the chosen interface, the configuration chosen, the capture parser replaced
// by one made for it, the configuration sent, the new parser started and, if asked, a
// frame-data log begun. The order is fixed: the capture runs before the board is configured,
// the old parser stops before the new one is made, and the new one starts only after the
// configuration has been sent.

struct SetupRequest {
    Json cfg_params;
    std::optional<std::string> cfg_File;
    std::optional<std::string> cfg_bypass;
    bool dataLoggingEnabled = false;
};

// What the UI is told: each is null until the setup got that far.
struct SetupOutcome {
    Json versions = nullptr;
    Json config_parameters = nullptr;
    Json error_msg = nullptr;
};

// Reads the request's keys; throws when one of them is missing or of the wrong kind.
SetupRequest read_setup_request(const Json& body);

// Runs the setup; `outcome` holds what was obtained even when a failure escapes.
void setup_streaming(const SetupRequest& request, SetupOutcome& outcome);
