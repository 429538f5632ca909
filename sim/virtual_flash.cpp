/*
 * Simulates the board's flash and eMMC as image files and carries out bootloader command files on
 * them. Every write or erase reads the whole image, changes it in memory and writes it back, so
 * the file is the only state between calls. apply_command reads the command header, picks the
 * device and offset from the operation type, and returns the bootloader status code to answer
 * with.
 */
#include "virtual_flash.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

VirtualFlash::VirtualFlash(std::string image_path, std::uint64_t capacity)
    : path_(std::move(image_path)), capacity_(capacity) {
    // A missing image starts as an empty file; later writes and erases pad it with 0xFF, so
    // unwritten bytes read as erased.
    if (!std::filesystem::exists(path_)) store("");
}

std::string VirtualFlash::load() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void VirtualFlash::store(const std::string& image) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    // Checked after the write, so a file that could not be opened and a write that failed both
    // throw.
    if (!out) throw std::runtime_error("could not write the flash image " + path_);
}

std::uint32_t VirtualFlash::write(std::uint64_t offset, std::string_view data, bool verify) {
    // Example: offset 0x1000 plus 0x100 bytes on a capacity of 0x1000 gives 0x1100, a flash error,
    // and the image stays untouched.
    if (offset + data.size() > capacity_) return BOOTLOADER_MORVEX_STATUSCODE_FLASH_ERROR;
    std::string image = load();
    // Example: a 10-byte image and a 4-byte write at offset 20 grow it to 24 bytes, with bytes 10
    // to 19 set to 0xFF.
    if (image.size() < offset + data.size()) image.resize(offset + data.size(), '\xFF');
    image.replace(offset, data.size(), data);
    store(image);
    // The file is read back from disk, so the check compares what was stored, not the copy in
    // memory.
    if (verify && load().compare(offset, data.size(), data) != 0)
        return BOOTLOADER_MORVEX_STATUSCODE_FLASH_VERIFY_ERROR;
    return BOOTLOADER_MORVEX_STATUSCODE_SUCCESS;
}

std::uint32_t VirtualFlash::erase(std::uint64_t offset, std::uint64_t size) {
    if (offset + size > capacity_) return BOOTLOADER_MORVEX_STATUSCODE_FLASH_ERASE_ERROR;
    std::string image = load();
    if (image.size() < offset + size) image.resize(offset + size, '\xFF');
    image.replace(offset, size, size, '\xFF');
    store(image);
    return BOOTLOADER_MORVEX_STATUSCODE_SUCCESS;
}

std::uint32_t apply_command(std::string_view command_file, VirtualFlash& flash, VirtualFlash& emmc,
                            std::string& report) {
    const auto header = Bootloader_MorvexFileHeader::from_bytes(command_file.substr(0, 32));
    if (header.magicNumber != BOOTLOADER_MORVEX_FILE_HEADER_MAGIC_NUMBER) {
        report = "bad magic";
        return BOOTLOADER_MORVEX_STATUSCODE_MAGIC_ERROR;
    }
    // Only the low byte selects the operation.
    const std::uint32_t optype = header.operationTypeAndFlags & 0xFF;
    const std::string_view payload = command_file.substr(BOOTLOADER_MORVEX_HEADER_SIZE);
    // Set before the size check, so a rejected command still has a description.
    report = fmt::format("operation 0x{:02X} offset 0x{:X} size {}", optype, header.offset,
                         header.actualFileSize);
    // A header that claims more data than follows is refused; bytes after actualFileSize are
    // ignored.
    if (header.actualFileSize > payload.size()) return BOOTLOADER_MORVEX_STATUSCODE_FLASH_ERROR;
    const std::string_view data = payload.substr(0, header.actualFileSize);
    switch (optype) {
        case BOOTLOADER_MORVEX_OPTYPE_FLASH:
            return flash.write(header.offset, data, false);
        case BOOTLOADER_MORVEX_OPTYPE_FLASH_VERIFY:
            return flash.write(header.offset, data, true);
        // Execute-in-place images go to the start of the flash, where the board boots from.
        case BOOTLOADER_MORVEX_OPTYPE_FLASH_XIP:
            return flash.write(0, data, false);
        case BOOTLOADER_MORVEX_OPTYPE_FLASH_VERIFY_XIP:
            return flash.write(0, data, true);
        case BOOTLOADER_MORVEX_OPTYPE_EMMC_FLASH:
            return emmc.write(header.offset, data, false);
        case BOOTLOADER_MORVEX_OPTYPE_EMMC_VERIFY:
            return emmc.write(header.offset, data, true);
        case BOOTLOADER_MORVEX_OPTYPE_FLASH_ERASE:
            // Erase replaces the report, giving eraseSize where the others give actualFileSize.
            report =
                fmt::format("erase offset 0x{:X} size 0x{:X}", header.offset, header.eraseSize);
            return flash.erase(header.offset, header.eraseSize);
        case BOOTLOADER_MORVEX_OPTYPE_FLASH_TUNING_DATA:
            // Tuning data is accepted without touching either device.
            return BOOTLOADER_MORVEX_STATUSCODE_SUCCESS;
        default:
            return BOOTLOADER_MORVEX_STATUSCODE_OPTYPE_ERROR;
    }
}
