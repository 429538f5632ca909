/*
 * Decides whether Origin and Host header values name this machine: it splits off the scheme and
 * port, then matches the host against localhost, [::1] or a 127.x.x.x dotted quad.
 */
#include "platform/loopback_policy.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Dotted-quad IPv4 address inside 127.0.0.0/8, each part a decimal 0..255.
bool is_loopback_ipv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        int value = 0;
        // Each part needs one to three digits, so an empty part (from "127..1" or a trailing dot)
        // fails here and 256 fails just below.
        if (!is_digits(part) || part.size() > 3) return false;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    // Exactly four parts must pass, so "127.1" stops at two and is refused.
    return parts == 4;
}

bool is_loopback_name(std::string_view name) {
    return equals_ignoring_case(name, "localhost") || name == "[::1]" || is_loopback_ipv4(name);
}

// "name" or "name:port"; the port, when present, is decimal and not empty.
bool is_loopback_authority(std::string_view authority) {
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    // Only a colon after the last ']' starts a port: in "[::1]:8080" the port is 8080, while
    // "[::1]" alone keeps its inner colons.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const auto port = authority.substr(colon + 1);
        // At most five digits are allowed, and an empty port as in "localhost:" is refused.
        if (!is_digits(port) || port.size() > 5) return false;
        authority = authority.substr(0, colon);
    }
    return is_loopback_name(authority);
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (origin.size() > scheme.size() &&
            equals_ignoring_case(origin.substr(0, scheme.size()), scheme)) {
            return is_loopback_authority(origin.substr(scheme.size()));
        }
    }
    return false;
}

bool is_loopback_host(std::string_view host) {
    return is_loopback_authority(host);
}
