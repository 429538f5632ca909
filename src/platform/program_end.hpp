#pragma once

// Ends the process at once, after flushing the log and the console, without running
// destructors: worker threads may still run and must neither keep the process alive nor be
// torn down under it.
[[noreturn]] void end_program(int status);
