/*
 * Builds the single-file package and unpacks it at start-up. write_package appends a little-endian
 * archive of entries and a trailer to a copy of the executable. read_bundle finds the trailer at
 * the end of a file, checks that the archive fills exactly the space before it, and parses the
 * entries through a bounds-checked Reader. unpack_own_bundle reads the running executable, removes
 * unpack folders of ended runs owned by the same user, and extracts into a fresh temporary folder.
 */
#include "platform/resource_bundle.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MAGIC = "VZBUNDL1";
// 24 bytes in all: the offset, the size and the eight-byte magic.
constexpr std::size_t TRAILER_SIZE = 8 + 8 + MAGIC.size();
// Unpack folders are named with this prefix, the process id, '-' and six mkdtemp characters; the
// id is how later runs tell whether the owner has ended.
constexpr std::string_view UNPACK_PREFIX = "visualizer.run-";

// Least significant byte first: a u32 of 0x0102 is written as 02 01 00 00.
template <class Integer>
void put(std::string& out, Integer value) {
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff));
    }
}

// A cursor over a byte view; every read goes through take, which throws when it would run past the
// end.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool done() const { return at_ == data_.size(); }

    template <class Integer>
    Integer get() {
        std::uint64_t value = 0;
        auto bytes = take(sizeof(Integer));
        for (std::size_t i = 0; i < sizeof(Integer); ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        }
        return static_cast<Integer>(value);
    }

    std::string_view take(std::uint64_t count) {
        // Compared with the remaining length rather than at_ + count, so a huge count from damaged
        // data cannot wrap around.
        if (count > data_.size() - at_) throw std::runtime_error("damaged resource bundle");
        auto bytes = data_.substr(at_, count);
        at_ += count;
        return bytes;
    }

  private:
    std::string_view data_;
    std::size_t at_ = 0;
};

// Refuses absolute paths, NUL bytes, and any ".", ".." or empty part, such as the one a trailing
// '/' leaves.
bool safe_relative_path(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (const auto& part : fs::path(path)) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return path.find('\0') == std::string::npos;
}

std::string read_range(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A range past the end of the file leaves the stream failed, and this throws.
    if (!in) throw std::runtime_error("cannot read resource bundle");
    return bytes;
}

void collect(const fs::path& root, const fs::path& relative, std::vector<BundleEntry>& entries) {
    const fs::path full = root / relative;
    // The folder's own entry comes before its contents, so extraction meets each folder before the
    // files inside it.
    entries.push_back({relative.generic_string(), true, 0755, {}});
    if (!fs::exists(full)) return;
    for (const auto& item : fs::directory_iterator(full)) {
        const fs::path child = relative / item.path().filename();
        if (item.is_directory()) {
            collect(root, child, entries);
        } else if (item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            std::string content{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
            auto mode =
                static_cast<std::uint32_t>(fs::status(item.path()).permissions() & fs::perms::mask);
            entries.push_back({child.generic_string(), false, mode, std::move(content)});
        }
    }
}

bool process_alive(pid_t pid) {
    // Signal 0 only probes: EPERM means the process exists but belongs to another user.
    return kill(pid, 0) == 0 || errno == EPERM;
}

// An unpacked folder whose program has ended is left over (the program ends without clean-up).
void remove_ended_unpack_folders(const fs::path& temp) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(temp, error)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(UNPACK_PREFIX)) continue;
        // atol reads the process id up to the '-' that follows it.
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + UNPACK_PREFIX.size()));
        struct stat info {};
        // A folder of a live program, or one owned by another user, is kept; lstat judges a link
        // by itself, not by its target.
        if (pid > 0 && !process_alive(pid) && lstat(item.path().c_str(), &info) == 0 &&
            info.st_uid == getuid()) {
            fs::remove_all(item.path(), error);
        }
    }
}

}  // namespace

std::vector<BundleEntry> collect_bundle_entries(const fs::path& root,
                                                const std::vector<std::string>& folders) {
    std::vector<BundleEntry> entries;
    for (const auto& folder : folders) collect(root, folder, entries);
    return entries;
}

void write_package(const fs::path& executable, const std::vector<BundleEntry>& entries,
                   const fs::path& package) {
    std::ifstream in(executable, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + executable.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The archive begins right after the executable's bytes, for example at 1000 for a 1000-byte
    // executable.
    const std::uint64_t archive_offset = bytes.size();
    for (const auto& entry : entries) {
        if (!safe_relative_path(entry.path)) throw std::runtime_error("bad path " + entry.path);
        bytes.push_back(entry.folder ? 'd' : 'f');
        put<std::uint32_t>(bytes, entry.mode);
        put<std::uint32_t>(bytes, static_cast<std::uint32_t>(entry.path.size()));
        bytes += entry.path;
        if (!entry.folder) {
            put<std::uint64_t>(bytes, entry.content.size());
            bytes += entry.content;
        }
    }
    const std::uint64_t archive_size = bytes.size() - archive_offset;
    put<std::uint64_t>(bytes, archive_offset);
    put<std::uint64_t>(bytes, archive_size);
    bytes += MAGIC;

    // Written beside the target and then renamed, so `package` holds either the old file or the
    // complete new one.
    const fs::path partial = package.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    // Mode rwxr-xr-x, so the package runs as a program.
    fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::rename(partial, package);
}

std::optional<std::vector<BundleEntry>> read_bundle(const fs::path& package) {
    // Opened at the end, so tellg gives the file size.
    std::ifstream in(package, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + package.string());
    const auto file_size = static_cast<std::uint64_t>(in.tellg());
    // A file shorter than the trailer, or one without the magic at its end, carries no bundle:
    // this gives nullopt, not an error.
    if (file_size < TRAILER_SIZE) return std::nullopt;
    const std::string trailer = read_range(in, file_size - TRAILER_SIZE, TRAILER_SIZE);
    if (!std::string_view(trailer).ends_with(MAGIC)) return std::nullopt;
    Reader fields(trailer);
    const auto offset = fields.get<std::uint64_t>();
    const auto size = fields.get<std::uint64_t>();
    // The archive must end exactly where the trailer begins: a 1000-byte executable with a
    // 200-byte archive makes a 1224-byte file, with offset 1000 and size 1224 - 24 - 1000 = 200.
    if (offset > file_size - TRAILER_SIZE || size != file_size - TRAILER_SIZE - offset) {
        throw std::runtime_error("damaged resource bundle");
    }
    const std::string archive = read_range(in, offset, size);
    Reader reader(archive);
    std::vector<BundleEntry> entries;
    while (!reader.done()) {
        BundleEntry entry;
        const char kind = reader.take(1)[0];
        if (kind != 'd' && kind != 'f') throw std::runtime_error("damaged resource bundle");
        entry.folder = kind == 'd';
        // Bits above 07777 are dropped.
        entry.mode = reader.get<std::uint32_t>() & 07777;
        // The length is read first, as take's argument.
        entry.path = std::string(reader.take(reader.get<std::uint32_t>()));
        if (!safe_relative_path(entry.path)) throw std::runtime_error("damaged resource bundle");
        if (!entry.folder) entry.content = std::string(reader.take(reader.get<std::uint64_t>()));
        entries.push_back(std::move(entry));
    }
    return entries;
}

void extract_bundle(const std::vector<BundleEntry>& entries, const fs::path& destination) {
    for (const auto& entry : entries) {
        const fs::path target = destination / entry.path;
        if (entry.folder) {
            // A folder entry creates its folder even when it is empty.
            fs::create_directories(target);
            continue;
        }
        fs::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(entry.content.data(), static_cast<std::streamsize>(entry.content.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
        out.close();
        // Permissions are set only after the content is written, so a read-only mode cannot block
        // the write; set-id and sticky bits are dropped.
        fs::permissions(target, static_cast<fs::perms>(entry.mode & 0777));
    }
}

std::optional<fs::path> unpack_own_bundle() {
    // The running program's own file, reached through the /proc link.
    auto entries = read_bundle("/proc/self/exe");
    if (!entries) return std::nullopt;
    const fs::path temp = fs::temp_directory_path();
    remove_ended_unpack_folders(temp);
    std::string pattern =
        (temp / (std::string(UNPACK_PREFIX) + std::to_string(getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces XXXXXX in place and creates the folder for its owner alone.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder: " +
                                 std::string(std::strerror(errno)));
    }
    extract_bundle(*entries, pattern);
    return fs::path(pattern);
}
