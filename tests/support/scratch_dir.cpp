/*
 * Owns a unique directory made by mkdtemp and removed with its contents on destruction, with
 * helpers that write named files into it. WorkingDirectory switches the process's current
 * directory for its lifetime, and file_content reads a whole file back.
 */
#include "support/scratch_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scratch-XXXXXX").string();
    // mkdtemp replaces the six X's in place in the string's buffer, so pattern then holds the new
    // directory's path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::make_file(const std::string& name, std::size_t size, unsigned seed) const {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Each byte is the low 8 bits of one 32-bit output, so the same seed and size always give the
    // same bytes.
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return write_text(name, bytes);
}

std::string ScratchDir::write_text(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = path_ / name;
    // A failure to open or write is not reported, and the path is returned either way.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::string file_content(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, because the stream yields no characters.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
