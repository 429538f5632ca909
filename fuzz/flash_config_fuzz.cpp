// Flash configuration files: the shell-like tokenizer on one line, then the whole file through
// parsing and validation (named files resolve inside the fuzz folder, where "app.bin" exists).
#include "fuzz_support.hpp"
#include "uart_morvex/flash_config.hpp"
#include "uart_morvex/flash_line_tokenizer.hpp"
#include "uart_morvex/flash_progress.hpp"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = (write_fuzz_file("app.bin", "firmware"), true);
    (void)prepared;
    const std::string_view text = as_text(data, size);
    // An unclosed quotation mark ends the parse with an error the job reports.
    try {
        (void)split_flash_line(text);
        (void)LineCfg::parse_to_dict(text);
    } catch (const std::invalid_argument&) {
    }

    write_fuzz_file("job.cfg", text);
    flash_progress().TOTAL_SIZE = 0;
    try {
        FileCfg cfg("job.cfg");
        (void)cfg.parse();
    } catch (const std::exception&) {
        // Unreadable text, an unclosed quotation mark, a named file that cannot be opened: the
        // job ends with the error's text.
    }
    return 0;
}
