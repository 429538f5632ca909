/*
 * Turns one command-line option and its value into a field of StreamOptions, returning false for
 * an option it does not know so that the caller can try it elsewhere. Numbers go through the
 * std::sto functions, which throw std::invalid_argument or std::out_of_range on bad text.
 * Addresses are parsed strictly and throw std::invalid_argument with the offending text.
 */
#include "stream_options.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

std::set<std::int64_t> sequence_list(const std::string& text) {
    std::set<std::int64_t> sequences;
    std::stringstream items(text);
    // "5,9,5" gives {5, 9}: duplicates collapse, an empty item makes stoll throw, and an empty
    // text gives an empty set.
    for (std::string item; std::getline(items, item, ',');) sequences.insert(std::stoll(item));
    return sequences;
}

// RANGE:STRENGTH, or RANGE:STRENGTH:RATE:FAR for a target that moves between RANGE and FAR.
Target target_of(const std::string& text) {
    std::vector<double> values;
    std::stringstream items(text);
    // "10:0.5" gives a target that stays at range 10 with strength 0.5; any count of values other
    // than two or four is rejected.
    for (std::string item; std::getline(items, item, ':');) values.push_back(std::stod(item));
    if (values.size() == 2) return Target{values[0], values[1]};
    if (values.size() == 4) return Target{values[0], values[1], values[2], values[3]};
    throw std::invalid_argument("--target wants RANGE:STRENGTH or RANGE:STRENGTH:RATE:FAR");
}

std::array<std::uint8_t, 4> ipv4_of(const std::string& text) {
    std::array<std::uint8_t, 4> address{};
    if (inet_pton(AF_INET, text.c_str(), address.data()) != 1)
        throw std::invalid_argument("--host-ip wants an IPv4 address, not " + text);
    return address;
}

std::array<std::uint8_t, 6> mac_of(const std::string& text) {
    std::array<unsigned, 6> parts{};
    char end = 0;
    // The trailing %c is filled only when text follows the sixth pair, which makes the count seven
    // and rejects the input; each %2x reads at most two hex digits.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &parts[0], &parts[1], &parts[2],
                    &parts[3], &parts[4], &parts[5], &end) != 6)
        throw std::invalid_argument("--host-mac wants six hexadecimal pairs, not " + text);
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<std::uint8_t>(parts[i]);
    return mac;
}

}  // namespace

bool parse_stream_option(const std::string& option, const std::string& value, StreamOptions& o) {
    // Each --target appends, so targets accumulate, while every other option overwrites its field.
    if (option == "--target")
        o.targets.push_back(target_of(value));
    else if (option == "--noise")
        o.noise = std::stod(value);
    else if (option == "--drop")
        o.faults.dropped = sequence_list(value);
    else if (option == "--drop-every")
        o.faults.drop_every = std::stoll(value);
    else if (option == "--bad-crc")
        o.faults.bad_crc = sequence_list(value);
    else if (option == "--bad-checksum")
        o.faults.bad_checksum = sequence_list(value);
    else if (option == "--host-ip")
        o.addresses.destination_ip = ipv4_of(value);
    else if (option == "--host-mac")
        o.addresses.destination_mac = mac_of(value);
    else if (option == "--first-sequence")
        o.first_sequence = static_cast<std::uint32_t>(std::stoul(value));
    else if (option == "--first-frame")
        o.first_frame = static_cast<std::uint32_t>(std::stoul(value));
    else if (option == "--seed")
        o.seed = static_cast<unsigned>(std::stoul(value));
    else
        return false;
    return true;
}
