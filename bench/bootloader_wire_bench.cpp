// A flash job against the virtual bootloader emulating the wire rate of its baud rate: a 2 MiB
// image flashed by parts. Compares the job's time with the time its bytes need on that wire
// (ten bits a byte, both directions, one after the other as the protocol takes turns).
//   build/bench/bootloader_wire_bench [baud] [image_bytes]
#include "platform/child_process.hpp"
#include "uart_morvex/bootldr.hpp"
#include "uart_morvex/flash_progress.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // Defaults are 115200 baud and 2u << 20 = 2,097,152 bytes, the 2 MiB image. A non-number
    // argument makes std::stoi or std::stoul throw.
    const int baud = argc > 1 ? std::stoi(argv[1]) : 115200;
    const std::size_t size = argc > 2 ? std::stoul(argv[2]) : 2u << 20;
    // The folder is named by the process id, so parallel runs stay apart. Making it current lets
    // image.bin, job.cfg and flash.img be named relatively here.
    const fs::path dir = fs::temp_directory_path() / ("wire-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);

    std::string image(size, '\0');
    // The fixed seed 5 makes every run write the same pseudo-random image, so runs can be
    // compared.
    std::mt19937 random(5);
    for (auto& c : image) c = static_cast<char>(random() & 0xFF);
    std::ofstream("image.bin", std::ios::binary) << image;
    std::ofstream("job.cfg") << "--operation=flash --file=image.bin --flash-offset=0x0\n";

    const std::string link = (dir / "board").string();
    SpawnOptions options;
    options.output_file = (dir / "board.log").string();
    const pid_t board = spawn_process(
        {std::string(BENCH_BINARY_DIR) + "/board-sim", "--mode", "bootloader", "--link", link,
         "--pace", "--baud", std::to_string(baud), "--flash-image", "flash.img"},
        options);
    while (!fs::is_symlink(link)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // The loader's link runs at the same baud the board paces itself to.
    BootLdr loader;
    loader.link.baudrate = baud;
    // Only loader.main is timed; writing the image, spawning the board and waiting for its link
    // are outside the job time.
    const auto start = std::chrono::steady_clock::now();
    const auto result = loader.main(link, "job.cfg");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t host_bytes = flash_progress().TOTAL_SIZE_SENT;
    // The board is stopped and reaped before its log is read below.
    kill(board, SIGTERM);
    wait_process(board);

    std::ifstream log_file(dir / "board.log");
    std::stringstream log;
    log << log_file.rdbuf();
    // Each match overwrites in and out, so the last wire line in the log gives the figures; with
    // no such line both stay 0.
    unsigned long long in = 0, out = 0;
    const std::regex wire("wire in=([0-9]+) out=([0-9]+)");
    const std::string text = log.str();
    for (std::sregex_iterator it(text.begin(), text.end(), wire), end; it != end; ++it) {
        in = std::stoull((*it)[1]);
        out = std::stoull((*it)[2]);
    }
    // Only the first size bytes of flash.img must equal the image; anything after them is not
    // compared.
    const bool intact = [&] {
        std::ifstream flash("flash.img", std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(flash), {}};
        return bytes.substr(0, size) == image;
    }();
    // Ten bits per byte, divided by baud bits a second, with both directions added because the
    // turns do not overlap: 2,197,152 bytes at 115200 baud take 21,971,520 / 115200 ≈ 190.7 s.
    const double wire_seconds = static_cast<double>(in + out) * 10.0 / baud;
    std::printf("\nflash job of a %zu-byte image by parts at %d baud (virtual bootloader, paced)\n",
                size, baud);
    std::printf("  result            %s, flash %s\n", result ? result->c_str() : "passed",
                intact ? "intact" : "DAMAGED");
    std::printf("  bytes on the wire host->board %llu (host counted %llu), board->host %llu\n", in,
                static_cast<unsigned long long>(host_bytes), out);
    std::printf("  wire time         %.2f s\n", wire_seconds);
    std::printf("  job time          %.2f s\n", seconds);
    std::printf("  ratio             %.4f (target <= 1.02)\n", seconds / wire_seconds);
    fs::current_path("/");
    fs::remove_all(dir);
    // Exits with 1 when the loader returned an error text or the flash differs, otherwise 0.
    return result || !intact ? 1 : 0;
}
