// Builds the single-file package: pack_resources PACKAGE EXECUTABLE ROOT FOLDER...
// The package is rewritten only when its content changes.

#include "platform/resource_bundle.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments are package, executable and root, then zero or more folders; with fewer than
    // three of them the tool exits with status 2.
    if (argc < 4) {
        std::cerr << "usage: pack_resources PACKAGE EXECUTABLE ROOT FOLDER...\n";
        return 2;
    }
    try {
        const std::filesystem::path package = argv[1];
        // The package is first written to a sibling ".new" file, so the existing package stays
        // untouched until the comparison below decides.
        const std::filesystem::path fresh = package.string() + ".new";
        auto entries =
            collect_bundle_entries(argv[3], std::vector<std::string>(argv + 4, argv + argc));
        write_package(argv[2], entries, fresh);
        // If the bytes are identical, the fresh copy is deleted and the old package file is left
        // as it was; otherwise the rename replaces it.
        if (std::filesystem::exists(package) && read_all(package) == read_all(fresh)) {
            std::filesystem::remove(fresh);
        } else {
            std::filesystem::rename(fresh, package);
        }
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "pack_resources: " << failure.what() << "\n";
        return 1;
    }
}
