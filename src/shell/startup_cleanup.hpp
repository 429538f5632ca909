#pragma once

// Start-up steps that clear what an earlier run left behind and check the terminal emulator.

// Kills whatever holds TCP port 6974 and then 6969 (the default push and HTTP ports), through
// "sudo fuser -k"; the output goes to the terminal, the exit status is ignored.
void free_default_ports();

// Ends the capture terminals that an earlier run of this program started.
void end_earlier_capture_terminals();

// Checks for xterm and, when it is missing, installs it through "sudo apt-get install xterm"
// on the terminal. Returns true.
bool installXterm();
