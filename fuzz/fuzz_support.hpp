#pragma once

#include "platform/byte_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// What the fuzz targets share: a quiet console, a private working folder and a byte link that
// plays a scripted peer.

// Sends the program's console lines to /dev/null (they would cost most of each run) and moves
// into a fresh working folder under the temporary folder, so that files the code under test
// makes stay there (removed when the run ends in order). Every target's LLVMFuzzerInitialize
// (defined here) calls it, so corpus and artifact paths given to a target must be absolute.
void enter_fuzz_workdir();

// Loads the decompression library of this build and registers its routine.
void register_built_zenda_routine();

std::string_view as_text(const std::uint8_t* data, std::size_t size);

// Writes `bytes` to `path`, replacing it.
void write_fuzz_file(const std::filesystem::path& path, std::string_view bytes);

// Cuts the input into the pieces a target needs, each taken whole or empty once it runs out.
class FuzzInput {
  public:
    explicit FuzzInput(std::string_view data) : data_(data) {}
    std::uint8_t byte();
    // A piece of at most `limit` bytes, its length taken from the input.
    std::string_view piece(std::size_t limit);
    std::string_view rest();

  private:
    std::string_view data_;
};

// A peer that answers from a script: reads hand out the script a few bytes at a time (as a
// serial line delivers them), writes are taken and dropped, and a read past the script's end
// times out at once.
class ScriptedStream : public ByteStream {
  public:
    explicit ScriptedStream(std::string_view script) : script_(script) {}
    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override;
    void write_all(std::string_view data) override;
    std::size_t written() const { return written_; }

  private:
    std::string_view script_;
    std::size_t written_ = 0;
};
