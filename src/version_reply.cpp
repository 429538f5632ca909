/*
 * Turns the board's raw answer to "version" into a VersionReply. Invalid UTF-8 is emptied first,
 * and the calibration-missing text outranks every other check. Only an accepted answer is split
 * into label/value lines.
 */
#include "version_reply.hpp"

#include "platform/text_encoding.hpp"
#include "platform/text_pieces.hpp"

namespace {

// Accepted when the answer starts with the echoed command or holds it followed by a "Platform"
// line, as in "junk\nversion\r\nPlatform : x".
bool reply_is_accepted(const std::string& reply) {
    return reply.starts_with("version") || reply.find("version\r\nPlatform") != std::string::npos;
}

}  // namespace

VersionReply read_version_reply(std::string reply) {
    if (!is_valid_utf8(reply)) reply.clear();
    VersionReply result;
    if (reply.find(ATE_CALIBRATION_MISSING) != std::string::npos) {
        result.versions = ATE_CALIBRATION_MISSING;
        return result;
    }
    if (!reply_is_accepted(reply)) return result;

    result.versions = Json::array();
    std::string version_text;
    for (const std::string& line : split(reply, '\n')) {
        std::size_t separator = line.find(" : ");
        if (separator != std::string::npos) {
            // A second separator stays part of the value.
            version_text += "\n" + line;
            // For example, "Build : 1.2" becomes {"label": "Build", "value": "1.2"} after
            // trimming.
            result.versions.push_back({{"label", trimmed(line.substr(0, separator))},
                                       {"value", trimmed(line.substr(separator + 3))}});
        } else if (line.find("_Demo") != std::string::npos) {
            result.demo = trimmed(line);
        }
    }
    // An accepted answer with no " : " line still sets version_text, to an empty string; otherwise
    // every matched line adds "\n" plus the line.
    result.version_text = version_text;
    return result;
}
