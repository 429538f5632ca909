#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The single-file package: the program's executable followed by an archive of its resource
// folders and a fixed-size trailer that says where the archive begins.
//
//   archive entry: kind ('d' folder, 'f' file), mode (u32), path length (u32), path,
//                  for files: size (u64), content        -- integers little-endian
//   trailer:       archive offset (u64), archive size (u64), magic "VZBUNDL1"

struct BundleEntry {
    std::string path;  // relative, '/'-separated, no "." or ".." parts
    bool folder = false;
    std::uint32_t mode = 0644;
    std::string content;
};

// Every folder and file below root/{folder} for each of `folders` (links are followed); a
// folder that does not exist gives an empty folder entry.
std::vector<BundleEntry> collect_bundle_entries(const std::filesystem::path& root,
                                                const std::vector<std::string>& folders);

// Writes `executable` followed by the archive of `entries` and the trailer to `package`.
void write_package(const std::filesystem::path& executable, const std::vector<BundleEntry>& entries,
                   const std::filesystem::path& package);

// The entries carried by `package`; nullopt when it carries none. std::runtime_error when the
// archive is damaged.
std::optional<std::vector<BundleEntry>> read_bundle(const std::filesystem::path& package);

// Writes the entries below `destination`.
void extract_bundle(const std::vector<BundleEntry>& entries,
                    const std::filesystem::path& destination);

// When this program's own file carries a bundle: unpacks it into a new temporary folder and
// returns that folder (folders left by earlier runs that have ended are removed first).
std::optional<std::filesystem::path> unpack_own_bundle();
