#include "support/scratch_workdir.hpp"

#include <fstream>
#include <random>

std::string ScratchWorkdir::make_file(const std::string& name, std::size_t size,
                                      unsigned seed) const {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return write_text(name, bytes);
}

std::string ScratchWorkdir::write_text(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}
