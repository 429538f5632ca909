#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class LineCfg;

// What the board's serial bootloader reads and answers: the 32-byte command header in front of
// every command file, and the first two words of its response file.

inline constexpr std::uint32_t CONST_KB = 1024;
inline constexpr std::uint32_t CONST_MB = CONST_KB * CONST_KB;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_BUF_SIZE_BYTES = CONST_MB;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_HEADER_SIZE = 32;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_FILE_HEADER_MAGIC_NUMBER = 0x46564B5A;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_RESP_HEADER_MAGIC_NUMBER = 0x52564B5A;
inline constexpr std::string_view TMP_SUFFIX = ".tmp";
inline constexpr int ERROR_BAD_ARGS = 1;
inline constexpr int ERROR_BAD_PORT = 2;
inline constexpr int ERROR_BAD_RESPONSE = 3;

// Every header word that an operation does not use carries this filler.
inline constexpr std::uint32_t BOOTLOADER_MORVEX_UNUSED_WORD = 0xDEADBABE;

inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_FLASH = 0xF0;
inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_FLASH_VERIFY = 0xF1;
inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_FLASH_XIP = 0xF2;
inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_FLASH_VERIFY_XIP = 0xF3;
inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_FLASH_TUNING_DATA = 0xF4;
inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_FLASH_ERASE = 0xFE;
inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_EMMC_FLASH = 0xF5;
inline constexpr std::uint8_t BOOTLOADER_MORVEX_OPTYPE_EMMC_VERIFY = 0xF6;

inline constexpr std::uint32_t BOOTLOADER_MORVEX_STATUSCODE_SUCCESS = 0x00000000;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_STATUSCODE_MAGIC_ERROR = 0x10000001;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_STATUSCODE_OPTYPE_ERROR = 0x20000001;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_STATUSCODE_FLASH_ERROR = 0x30000001;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_STATUSCODE_FLASH_VERIFY_ERROR = 0x40000001;
inline constexpr std::uint32_t BOOTLOADER_MORVEX_STATUSCODE_FLASH_ERASE_ERROR = 0x50000001;

// The operation word of a flash command and the operation type it puts into the header.
extern const std::map<std::string, std::uint8_t, std::less<>> optypewords;
// The status word of a response and the operator message that stands for it.
extern const std::map<std::uint32_t, std::string> statuscodes;

// The command header, eight little-endian words packed without gaps; the bootloader on the
// board is compiled against this very layout.
struct Bootloader_MorvexFileHeader {
    std::uint32_t magicNumber = BOOTLOADER_MORVEX_FILE_HEADER_MAGIC_NUMBER;
    std::uint32_t operationTypeAndFlags = 0;
    std::uint32_t offset = BOOTLOADER_MORVEX_UNUSED_WORD;
    std::uint32_t eraseSize = BOOTLOADER_MORVEX_UNUSED_WORD;
    std::uint32_t actualFileSize = 0;
    std::uint32_t rsv1 = BOOTLOADER_MORVEX_UNUSED_WORD;
    std::uint32_t rsv2 = BOOTLOADER_MORVEX_UNUSED_WORD;
    std::uint32_t rsv3 = BOOTLOADER_MORVEX_UNUSED_WORD;

    std::array<std::uint8_t, BOOTLOADER_MORVEX_HEADER_SIZE> to_bytes() const;
    static Bootloader_MorvexFileHeader from_bytes(std::string_view bytes);
};

// Little-endian word from up to four bytes; missing bytes read as zero.
std::uint32_t little_endian_word(std::string_view bytes);

// An offset or size text: "0x" and hex digits, or decimal digits. Throws std::invalid_argument.
std::uint64_t get_numword(std::string_view text);

// Writes the command file of a flash command and returns its name.
std::string create_temp_file(const LineCfg& linecfg);

// The operator message for the response file at that path.
std::string parse_response_evm(const std::string& filename);
