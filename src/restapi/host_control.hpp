#pragma once

#include "platform/json.hpp"

#include <httplib.h>

// Resetting the board through the probe's reset tool, and closing the program.

inline constexpr const char* RESET_TOOL = "resetCode/kelvo/prb310/prb310reset";
inline constexpr const char* RESET_SUCCESSFUL = "Device reset successful and ready for reconfig!!";
inline constexpr const char* RESET_FAILED =
    "Device reset failed! Please check if device is connected. If so, do a manual reset before "
    "reconfig..";
inline constexpr const char* RESET_NOT_RUN =
    "Device reset failed. Please reset the device manually";

// Runs the reset tool of the resource folder and answers how that went.
class ResetDevice {
  public:
    static Json get(const httplib::Request& request);
};

// Closes the capture window (its marker removed, a grace of 1 s) and answers; once the answer
// is out, end_program_after_answer() ends this process, the capture terminals it started with it.
// Other runs of the program are left alone.
class CloseVisualizer {
  public:
    static Json get(const httplib::Request& request);
    [[noreturn]] static void end_program_after_answer();
};
