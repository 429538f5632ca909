/*
 * Decides whether a browser request may reach a local server from its Host, Origin and
 * Sec-Fetch-Site headers. Header values are parsed into a lower-case scheme, host and optional
 * port. Hosts are then matched in three ways: as loopback names, as the server's listen host, or,
 * as address literals brought to one 16-byte form, against this machine's interface addresses.
 * request_allowed runs the Host rule first, then the Origin rule, and consults Sec-Fetch-Site only
 * when no Origin is given. Anything that cannot be parsed counts as refused.
 */
#include "platform/origin_policy.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view without_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

struct Authority {
    std::string host;  // lower case, without brackets
    std::optional<int> port;
};

// "host", "host:port", "[v6]" or "[v6]:port"; nullopt when it cannot be read.
std::optional<Authority> parse_authority(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view host = text;
    std::string_view port;
    // A bracketed IPv6 host is cut at its ']', so the colons inside it are not read as a port
    // separator.
    if (text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(0, close + 1);
        auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (auto colon = text.find(':'); colon != std::string_view::npos) {
        // Unbracketed text splits at its first colon, so "host:" leaves an empty port, which is
        // read below as no port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    Authority authority{lower(without_brackets(host)), std::nullopt};
    if (authority.host.empty()) return std::nullopt;
    if (!port.empty()) {
        int value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole port text must be a number: "8080x" or a value out of int range makes the
        // authority unreadable.
        if (error != std::errc() || end != port.data() + port.size()) return std::nullopt;
        authority.port = value;
    }
    return authority;
}

struct Origin {
    std::string scheme;
    Authority authority;
};

std::optional<Origin> parse_origin(std::string_view origin) {
    auto separator = origin.find("://");
    // "null" and a text starting with "://" have no scheme and are refused.
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    auto authority = parse_authority(origin.substr(separator + 3));
    if (!authority) return std::nullopt;
    return Origin{lower(origin.substr(0, separator)), *authority};
}

int effective_port(const Origin& origin) {
    if (origin.authority.port) return *origin.authority.port;
    // Without a given port, https counts as 443 and every other scheme as 80.
    return origin.scheme == "https" ? 443 : 80;
}

// "localhost", an address in 127.0.0.0/8 or ::1 (IPv6 with or without brackets).
bool is_loopback_name(std::string_view host) {
    std::string name = lower(without_brackets(host));
    if (name == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// An address literal in one form for comparing: IPv6, with IPv4 as IPv4-mapped.
using AddressBytes = std::array<unsigned char, 16>;

std::optional<AddressBytes> address_bytes(std::string_view text) {
    const std::string address(without_brackets(text));
    AddressBytes bytes{};
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        bytes[10] = bytes[11] = 0xFF;
        std::memcpy(bytes.data() + 12, &v4, sizeof v4);
        return bytes;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        std::memcpy(bytes.data(), &v6, sizeof v6);
        return bytes;
    }
    return std::nullopt;
}

bool is_own_address(std::string_view host, const AddressSource& own_addresses) {
    const auto wanted = address_bytes(host);
    // A host name that is no address literal never matches, and then the address source is not
    // asked at all.
    if (!wanted) return false;
    const auto addresses = own_addresses();
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const std::string& own) { return address_bytes(own) == wanted; });
}

}  // namespace

std::vector<std::string> interface_addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    // When this fails the list is empty, so a non-loopback origin can then pass only by matching
    // the listen host.
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const auto family = entry->ifa_addr->sa_family;
        const void* address = nullptr;
        if (family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        } else if (family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        }
        if (address && inet_ntop(family, address, text, sizeof text)) addresses.emplace_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

bool origin_allowed(std::string_view origin, const ServerAddress& server,
                    const AddressSource& own_addresses) {
    auto parsed = parse_origin(origin);
    if (!parsed) return false;
    const auto& host = parsed->authority.host;
    if (is_loopback_name(host)) return true;
    // A server whose port is zero or less accepts only loopback origins.
    if (parsed->scheme != "http" || server.port <= 0 || effective_port(*parsed) != server.port) {
        return false;
    }
    return host == lower(without_brackets(server.host)) || is_own_address(host, own_addresses);
}

bool host_allowed(std::string_view host_header, const ServerAddress& server) {
    if (host_header.empty() || !is_loopback_name(server.host)) return true;
    auto authority = parse_authority(host_header);
    return authority && is_loopback_name(authority->host);
}

bool request_allowed(std::string_view host_header, std::string_view origin,
                     std::string_view sec_fetch_site, const ServerAddress& server,
                     const AddressSource& own_addresses) {
    if (!host_allowed(host_header, server)) return false;
    // When an Origin is present it alone decides, and Sec-Fetch-Site is ignored.
    if (!origin.empty()) return origin_allowed(origin, server, own_addresses);
    // Compared in lower case; an empty value passes.
    return lower(sec_fetch_site) != "cross-site";
}
