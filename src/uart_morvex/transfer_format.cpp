/*
 * Builds the command files the bootloader reads and decodes the response files it sends back.
 * create_temp_file turns a LineCfg into a 32-byte header and, for operations that carry a payload,
 * appends the source file's bytes. The header holds the magic number, the operation type from
 * optypewords, and the offset, erase size and file size as the operation needs them. Numbers from
 * the configuration go through get_numword and header_word, so a value that cannot be parsed or
 * does not fit in 32 bits throws before any file is opened. parse_response_evm reads the first two
 * little-endian words of a response and maps the status word through statuscodes to an operator
 * message.
 */
#include "uart_morvex/transfer_format.hpp"

#include "platform/whole_file.hpp"
#include "uart_morvex/flash_config.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>

// The transparent comparator lets lookups take a string_view without building a string. An
// operation word missing from the map makes create_temp_file throw std::out_of_range from at().
const std::map<std::string, std::uint8_t, std::less<>> optypewords = {
    {"flash", BOOTLOADER_MORVEX_OPTYPE_FLASH},
    {"flashverify", BOOTLOADER_MORVEX_OPTYPE_FLASH_VERIFY},
    {"flash-xip", BOOTLOADER_MORVEX_OPTYPE_FLASH_XIP},
    {"flashverify-xip", BOOTLOADER_MORVEX_OPTYPE_FLASH_VERIFY_XIP},
    {"flash-phy-tuning-data", BOOTLOADER_MORVEX_OPTYPE_FLASH_TUNING_DATA},
    {"erase", BOOTLOADER_MORVEX_OPTYPE_FLASH_ERASE},
    {"flash-emmc", BOOTLOADER_MORVEX_OPTYPE_EMMC_FLASH},
    {"flashverify-emmc", BOOTLOADER_MORVEX_OPTYPE_EMMC_VERIFY},
};

// These messages end in a newline, while the two error strings returned by parse_response_evm do
// not.
const std::map<std::uint32_t, std::string> statuscodes = {
    {BOOTLOADER_MORVEX_STATUSCODE_SUCCESS, "[STATUS] SUCCESS !!!\n"},
    {BOOTLOADER_MORVEX_STATUSCODE_MAGIC_ERROR,
     "[STATUS] ERROR: Incorrect magic number in file header !!!\n"},
    {BOOTLOADER_MORVEX_STATUSCODE_OPTYPE_ERROR,
     "[STATUS] ERROR: Invalid file operation type sent !!!\n"},
    {BOOTLOADER_MORVEX_STATUSCODE_FLASH_ERROR, "[STATUS] ERROR: Flashing failed !!!\n"},
    {BOOTLOADER_MORVEX_STATUSCODE_FLASH_VERIFY_ERROR, "[STATUS] ERROR: Flash verify failed !!!\n"},
    {BOOTLOADER_MORVEX_STATUSCODE_FLASH_ERASE_ERROR, "[STATUS] ERROR: Flash erase failed !!!\n"},
};

namespace {

void put_word(std::uint8_t* out, std::uint32_t word) {
    // The low byte is written first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// The value is range-checked instead of truncated, so "0x100000000" throws std::out_of_range
// instead of becoming 0.
std::uint32_t header_word(std::string_view text) {
    std::uint64_t value = get_numword(text);
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::out_of_range("the number " + std::string(text) + " does not fit in 32 bits");
    return static_cast<std::uint32_t>(value);
}

const std::string& required(const std::optional<std::string>& field, const char* name) {
    if (!field) throw std::invalid_argument(std::string("the command has no ") + name);
    return *field;
}

// Header-only operations send just the 32 header bytes. Their command file is named
// "<optype>_command" rather than after a source file.
bool is_header_only(std::string_view optype) {
    return optype == "erase" || optype == "flash-phy-tuning-data";
}

// The -xip operations and "flash-phy-tuning-data" keep the filler word in the offset field.
bool takes_offset(std::string_view optype) {
    return optype == "flash" || optype == "flashverify" || optype == "erase" ||
           optype == "flash-emmc" || optype == "flashverify-emmc";
}

std::runtime_error file_error(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// The words are written in declaration order, 4 bytes each, so the 8 words fill the 32-byte array
// exactly.
std::array<std::uint8_t, BOOTLOADER_MORVEX_HEADER_SIZE> Bootloader_MorvexFileHeader::to_bytes()
    const {
    std::array<std::uint8_t, BOOTLOADER_MORVEX_HEADER_SIZE> bytes{};
    const std::uint32_t words[] = {
        magicNumber, operationTypeAndFlags, offset, eraseSize, actualFileSize, rsv1, rsv2, rsv3};
    for (std::size_t i = 0; i < 8; ++i) put_word(bytes.data() + 4 * i, words[i]);
    return bytes;
}

Bootloader_MorvexFileHeader Bootloader_MorvexFileHeader::from_bytes(std::string_view bytes) {
    // A word past the end of the input reads as 0, and a word cut short keeps only the bytes
    // present. With 10 bytes, words 0 and 1 are full, word 2 comes from 2 bytes, and words 3 to 7
    // are 0.
    auto word = [&](std::size_t i) {
        return i * 4 < bytes.size() ? little_endian_word(bytes.substr(i * 4, 4)) : 0u;
    };
    Bootloader_MorvexFileHeader header;
    header.magicNumber = word(0);
    header.operationTypeAndFlags = word(1);
    header.offset = word(2);
    header.eraseSize = word(3);
    header.actualFileSize = word(4);
    header.rsv1 = word(5);
    header.rsv2 = word(6);
    header.rsv3 = word(7);
    return header;
}

std::uint32_t little_endian_word(std::string_view bytes) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
        word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    return word;
}

std::uint64_t get_numword(std::string_view text) {
    // Only a lowercase "0x" prefix means hex. "0X10" fails at 'X', and signs or spaces also fail.
    const bool hex = text.starts_with("0x");
    std::string_view digits = hex ? text.substr(2) : text;
    const std::uint64_t base = hex ? 16 : 10;
    if (digits.empty()) throw std::invalid_argument("not a number: '" + std::string(text) + "'");
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) throw std::invalid_argument("not a number: '" + std::string(text) + "'");
        // This test ensures that value * base + digit stays within 64 bits: "18446744073709551615"
        // parses, while "18446744073709551616" throws std::out_of_range.
        if (value >
            (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / base)
            throw std::out_of_range("the number " + std::string(text) + " is too large");
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string create_temp_file(const LineCfg& linecfg) {
    const std::string& optype = required(linecfg.optype, "operation");
    const bool header_only = is_header_only(optype);
    // A payload command's file is its source path plus ".tmp", so it lands beside the source. A
    // header-only command's file goes in the working directory.
    const std::string name = header_only
                                 ? optype + "_command"
                                 : required(linecfg.filename, "file") + std::string(TMP_SUFFIX);

    Bootloader_MorvexFileHeader header;
    header.operationTypeAndFlags = optypewords.at(optype);
    // An offset or erase size is required only by the operations that put it into the header.
    if (takes_offset(optype)) header.offset = header_word(required(linecfg.offset, "offset"));
    if (optype == "erase")
        header.eraseSize = header_word(required(linecfg.erase_size, "erase size"));

    std::string payload;
    if (!header_only) {
        const std::string& source = *linecfg.filename;
        // The header size comes from the filesystem, while the payload comes from a separate read
        // of the same file.
        std::uintmax_t size = std::filesystem::file_size(source);
        if (size > std::numeric_limits<std::uint32_t>::max())
            throw std::out_of_range("the file " + source + " is too large for one command");
        header.actualFileSize = static_cast<std::uint32_t>(size);
        payload = read_whole_file(source);
    }

    // Truncation overwrites an earlier command file of the same name.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) throw file_error("could not create", name);
    const auto bytes = header.to_bytes();
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    out.close();
    if (!out) throw file_error("could not write", name);
    return name;
}

std::string parse_response_evm(const std::string& filename) {
    std::ifstream in(filename, std::ios::binary);
    if (!in) throw file_error("could not open", filename);
    char buffer[16];
    // At most 16 bytes are read, and only the first 8 are used: the magic word and the status
    // word.
    in.read(buffer, sizeof buffer);
    std::string_view head(buffer, static_cast<std::size_t>(in.gcount()));
    const std::uint32_t magic =
        little_endian_word(head.substr(0, std::min<std::size_t>(4, head.size())));
    const std::uint32_t status = head.size() > 4 ? little_endian_word(head.substr(4, 4)) : 0;
    // The magic word is checked before the status, so a bad magic number hides whatever status
    // follows it.
    if (magic != BOOTLOADER_MORVEX_RESP_HEADER_MAGIC_NUMBER)
        return "[ERROR] Incorrect magic number in Response Header !!!";
    auto found = statuscodes.find(status);
    if (found == statuscodes.end()) return "[ERROR] Invalid status code in response !!!";
    return found->second;
}
