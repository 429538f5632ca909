/*
 * Implements the helpers the fuzz targets share. LLVMFuzzerInitialize runs enter_fuzz_workdir once
 * before any input, so every relative path that write_fuzz_file or the code under test uses lands
 * in the private folder. FuzzInput only ever takes bytes from the front of its view, so a target's
 * pieces come out in the order it asks for them. ScriptedStream replays a fixed script in short
 * reads and keeps only a count of what is written to it.
 */
#include "fuzz_support.hpp"

#include "eth_parser/zenda_loader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

void enter_fuzz_workdir() {
    // Flushing before dup2 makes lines already buffered go to the old stdout rather than being
    // lost.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        std::fflush(stdout);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // Static because the captureless atexit lambda must reach it; mkdtemp replaces the XXXXXX in
    // this buffer in place.
    static std::string folder = (fs::temp_directory_path() / "fuzz-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no fuzz working folder");
    fs::current_path(folder);
    // A run that ends in order leaves nothing behind; one that finds a fault keeps the folder.
    std::atexit([] {
        std::error_code ignored;
        // Leaves the folder before removing it; errors are ignored because nothing is left to
        // report them to at exit.
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(folder, ignored);
    });
}

void register_built_zenda_routine() {
    register_zenda_routine(load_zenda_routine(ZENDA_LIBRARY_PATH));
}

std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

void write_fuzz_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::uint8_t FuzzInput::byte() {
    if (data_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(data_.front());
    data_.remove_prefix(1);
    return value;
}

std::string_view FuzzInput::piece(std::size_t limit) {
    // The length is two input bytes, high byte first, reduced modulo limit + 1: bytes 0x01 0x05
    // give 261, and with limit 256 that is 261 % 257 = 4. Missing bytes count as zero, and substr
    // shortens the piece when less input remains.
    const std::size_t wanted = (std::size_t{byte()} << 8 | byte()) % (limit + 1);
    const std::string_view taken = data_.substr(0, wanted);
    data_.remove_prefix(taken.size());
    return taken;
}

std::string_view FuzzInput::rest() {
    const std::string_view taken = data_;
    data_ = {};
    return taken;
}

std::size_t ScriptedStream::read_some(std::uint8_t* data, std::size_t size,
                                      std::chrono::milliseconds) {
    // A UART hands over a few bytes at a time; small pieces reach the parsers' split paths.
    const std::size_t count = std::min({size, script_.size(), std::size_t{7}});
    std::memcpy(data, script_.data(), count);
    script_.remove_prefix(count);
    return count;
}

void ScriptedStream::write_all(std::string_view data) {
    written_ += data.size();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_fuzz_workdir();
    return 0;
}
