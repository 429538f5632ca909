#pragma once

// Each mode of the virtual board parses its own options from the whole command line
// (--mode included) and returns the process exit status.
int run_cli_mode(int argc, char** argv);
int run_bootloader_mode(int argc, char** argv);
int run_capture_mode(int argc, char** argv);
