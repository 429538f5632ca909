/*
 * Handles the UI's setup call. It prints a banner, pauses, reads the JSON body and runs
 * setup_streaming. It always answers with versions, config_parameters and error_msg, and any
 * exception becomes error_msg.
 */
#include "restapi/setup_device.hpp"

#include "platform/console.hpp"
#include "platform/logging.hpp"
#include "restapi/api_frame.hpp"
#include "restapi/streaming_setup.hpp"

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr auto BANNER_PAUSE = 3s;

}  // namespace

Json SetupDevice::post(const httplib::Request& request) {
    SetupOutcome outcome;
    try {
        console_line("######################### Device Steup #########################");
        // The pause comes before the body is read, so every setup answer takes at least three
        // seconds.
        std::this_thread::sleep_for(BANNER_PAUSE);
        Json body = read_json_body(request);
        backend_logger()->debug("Setup Parameters : {}", body.dump(4));
        setup_streaming(read_setup_request(body), outcome);
    } catch (const std::exception& failure) {
        // outcome is filled as the setup goes, so the answer keeps what was already obtained next
        // to the failure text.
        outcome.error_msg = failure.what();
    }
    return {{"versions", outcome.versions},
            {"config_parameters", outcome.config_parameters},
            {"error_msg", outcome.error_msg}};
}
