#pragma once

#include <filesystem>

// Debian's tcpdump, started as root, gives up root for its own user "tcpdump" before it opens
// its first capture file when it rotates files (-C), so that user must be able to write into
// the capture folder.

// The capture tool's user, named in the folder's access list with the rights to make files
// there, and nobody else more than before; the folder's default list keeps every file the
// tool makes readable by this program (and by nobody else), whatever umask the tool runs
// with. Nothing is done where no user "tcpdump" exists. Throws std::runtime_error when the
// lists cannot be set (a folder of another owner, a file system without access lists).
void let_capture_tool_write(const std::filesystem::path& folder);
