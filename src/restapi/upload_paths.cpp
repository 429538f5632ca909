/*
 * Keeps upload targets inside the working directory. Folder names are first checked lexically and
 * then again after links are resolved. File names are cut down to a plain last component.
 */
#include "restapi/upload_paths.hpp"

#include "platform/nul_free.hpp"
#include "platform/text_pieces.hpp"

#include <stdexcept>

namespace fs = std::filesystem;

namespace {

bool leads_outside(const fs::path& relative) {
    // After lexically_normal, any ".." left can only lead the path, so checking the first element
    // is enough: "a/../../b" normalises to "../b".
    return relative.is_absolute() || (!relative.empty() && *relative.begin() == "..");
}

[[noreturn]] void refuse_folder(std::string_view dir) {
    throw std::runtime_error("The folder '" + std::string(dir) +
                             "' is not inside the working directory");
}

}  // namespace

std::string secure_filename(std::string_view name) {
    const auto last_separator = name.find_last_of("/\\");
    if (last_separator != std::string_view::npos) name.remove_prefix(last_separator + 1);
    std::string plain;
    for (char c : name) {
        const auto code = static_cast<unsigned char>(c);
        // Drops bytes below 0x20 and DEL; bytes from 0x80 up stay, so UTF-8 names survive.
        if (code >= 0x20 && code != 0x7f) plain += c;
    }
    plain = trimmed(plain);
    // Checked after trimming, so " .. " also gives an empty name.
    if (plain == "." || plain == "..") return "";
    return plain;
}

fs::path upload_folder(std::string_view dir) {
    require_nul_free(dir, "folder name");
    const fs::path relative = fs::path(dir).lexically_normal();
    if (leads_outside(relative)) refuse_folder(dir);
    const fs::path base = fs::current_path();
    const fs::path folder = (base / relative).lexically_normal();
    // A link on the way may point anywhere; what counts is where the folder really is.
    if (leads_outside(fs::weakly_canonical(folder).lexically_relative(fs::canonical(base))))
        refuse_folder(dir);
    return folder;
}

fs::path upload_target(const fs::path& folder, std::string_view name) {
    const std::string plain = secure_filename(name);
    // A name such as "a/" or "dir\\" leaves nothing after its last separator and lands here.
    if (plain.empty())
        throw std::runtime_error("The file name '" + std::string(name) + "' leaves no file name");
    return folder / plain;
}
