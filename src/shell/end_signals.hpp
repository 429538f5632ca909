#pragma once

// SIGTERM and SIGINT (a Ctrl+C in the program's terminal, a session that logs out, a service
// manager) end the program the way closing it from the UI does: the capture marker removed,
// the capture windows of this run ended, the core stopped so that a frame-data log gets its
// end marker, and the logs flushed. A second such signal while that runs ends the program at
// once.
void end_on_signals();
