// The bootloader's response file, and the header and number fields of the transfer format.
#include "fuzz_support.hpp"
#include "uart_morvex/transfer_format.hpp"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = as_text(data, size);
    write_fuzz_file("response.bin", bytes);
    (void)parse_response_evm("response.bin");
    (void)Bootloader_MorvexFileHeader::from_bytes(bytes).to_bytes();
    try {
        (void)get_numword(bytes);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
