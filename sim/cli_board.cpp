/*
 * Emulates the firmware's command line one reply at a time. answer echoes each line with CRLF,
 * acts on a few command words and stores every other line as configuration. start_sensor joins the
 * stored lines and hands their parse to the sensor stream. reset puts the options and state back
 * to power-on and then calls the reset listener.
 */
#include "cli_board.hpp"

#include "eth_parser/parse_configs.hpp"
#include "platform/text_pieces.hpp"

#include <optional>
#include <sstream>
#include <vector>

namespace {

constexpr const char* FIRMWARE_VERSION = "1.4.2";

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    // Splits on any whitespace, so leading, trailing and repeated spaces vanish.
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

}  // namespace

std::string CliBoard::answer(const std::string& line) {
    std::string echo = line + "\r\n";
    auto command = words(line);
    // A blank or whitespace-only line gets only the echo and the prompt, with no Done.
    if (command.empty()) return echo + CLI_PROMPT;
    if (command[0] == "version") return echo + version_report() + "Done\r\n" + CLI_PROMPT;
    if (command[0] == "baudRate") {
        std::optional<int> speed = command.size() < 2 ? std::nullopt : decimal_int(command[1]);
        // A missing or non-positive speed leaves the baud rate as it was.
        if (!speed || *speed <= 0)
            return echo + "Error: baudRate needs a speed in bits per second\r\n" + CLI_PROMPT;
        // Only the stored speed changes here. The reply is still built, and the caller reads the
        // new rate after sending it.
        options_.baud_rate = *speed;
    } else if (command[0] == "sensorStart") {
        return echo + start_sensor() + "\r\n" + CLI_PROMPT;
    } else if (command[0] == "sensorStop") {
        if (stream_ != nullptr) stream_->stop();
        sensor_running_ = false;
    } else if (command[0] == "flushCfg") {
        configuration_.clear();
    } else {
        // Any other line, unknown words included, is kept verbatim with its original spacing. The
        // command words handled above are never stored.
        configuration_.push_back(line);
    }
    return echo + "Done\r\n" + CLI_PROMPT;
}

std::string CliBoard::reset() {
    // Restoring from power_on_ brings the baud rate back to its start-up value.
    options_ = power_on_;
    if (stream_ != nullptr) stream_->stop();
    sensor_running_ = false;
    configuration_.clear();
    if (reset_listener_) reset_listener_();
    return "\r\n**********************************************************\r\n"
           "MRX77 compressed FFT demo, firmware " +
           std::string(FIRMWARE_VERSION) +
           "\r\n**********************************************************\r\n" + CLI_PROMPT;
}

std::string CliBoard::start_sensor() {
    if (stream_ != nullptr) {
        // The backend analyses the same text with the same code, so both sides agree on the
        // stream's shape.
        try {
            const std::string text = configuration_text();
            stream_->start(parseConfigs(text), frameChirpPattern(text));
        } catch (const std::exception& error) {
            // A parse failure leaves sensor_running_ unchanged and puts the message in the status
            // line.
            return std::string("Error: ") + error.what();
        }
    }
    // Without a stream, the sensor is only marked as running.
    sensor_running_ = true;
    return "Done";
}

std::string CliBoard::configuration_text() const {
    std::string text;
    // Each line ends with a plain line feed; this is the text given to parseConfigs.
    for (const auto& line : configuration_) text += line + "\n";
    return text;
}

std::string CliBoard::version_report() const {
    std::string report =
        "Platform : MRX77 radar evaluation board\r\n"
        "Board Version : Rev B\r\n"
        "SDK Version : 4.6.1.0\r\n"
        "Firmware Version : " +
        std::string(FIRMWARE_VERSION) + "\r\n";
    if (options_.ate_calibration_missing)
        report += "No valid ATE calibration available!\r\n";
    else
        report += "RF Calibration : ATE calibration valid\r\n";
    report += "Build : board-sim\r\n";
    report += "mrx77_compressed_fft_Demo\r\n";
    return report;
}
