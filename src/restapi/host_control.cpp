/*
 * Answers the reset and close resources. ResetDevice runs the probe's reset tool and maps its exit
 * status, or a failure to run it, onto one of three fixed texts. CloseVisualizer removes the
 * capture marker so the capture terminal closes itself, waits, and leaves ending the process to
 * end_program_after_answer.
 */
#include "restapi/host_control.hpp"

#include "capture_terminal.hpp"

#include "platform/capture_terminals.hpp"
#include "platform/child_process.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/program_end.hpp"
#include "visualizer_core.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Long enough for the capture terminal, which looks for its marker every 0.5 s, to close.
constexpr auto CAPTURE_CLOSE_GRACE = 1s;

}  // namespace

Json ResetDevice::get(const httplib::Request&) {
    std::string status;
    try {
        const std::filesystem::path tool = resource_file(RESET_TOOL);
        status = run_process({tool.string()}).exit_status == 0 ? RESET_SUCCESSFUL : RESET_FAILED;
    } catch (const std::exception&) {
        status = RESET_NOT_RUN;
    }
    console_line("Checking reset status:   ->", status);
    return Json{{"response", status}};
}

Json CloseVisualizer::get(const httplib::Request&) {
    std::error_code ignored;
    // A missing marker is not treated as an error, and the answer is "success" in every case.
    std::filesystem::remove(CAPTURE_MARKER_FILE, ignored);
    std::this_thread::sleep_for(CAPTURE_CLOSE_GRACE);
    console_line("Value of e: ", "success");
    return Json{{"error", "success"}};
}

void CloseVisualizer::end_program_after_answer() {
    end_registered_capture_terminals();
    end_program(0);
}
