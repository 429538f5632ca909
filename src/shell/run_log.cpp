/*
 * Sets up the run's logging. A log file under {program_folder}/logs is named from the local start
 * time and written with a timestamp, the padded logger name and the level names operators know.
 * Standard error gets the bare message, and both sinks are added to the shared distributing sink
 * behind the root logger.
 */
#include "shell/run_log.hpp"

#include "platform/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace {

// The level names operators know from our other tools: upper case, WARNING in full.
class LevelName : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& message, const std::tm&,
                spdlog::memory_buf_t& destination) override {
        std::string_view name = level_name(message.level);
        destination.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelName>();
    }

  private:
    static std::string_view level_name(spdlog::level::level_enum level) {
        // Any other level, such as off, prints as NOTSET.
        switch (level) {
            case spdlog::level::trace:
                return "TRACE";
            case spdlog::level::debug:
                return "DEBUG";
            case spdlog::level::info:
                return "INFO";
            case spdlog::level::warn:
                return "WARNING";
            case spdlog::level::err:
                return "ERROR";
            case spdlog::level::critical:
                return "CRITICAL";
            default:
                return "NOTSET";
        }
    }
};

std::unique_ptr<spdlog::formatter> record_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The custom '*' flag stands for the level name; %e adds milliseconds after a comma, and %-20n
    // pads the logger name to 20 characters, left-aligned.
    formatter->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e - %-20n - %* : %v");
    return formatter;
}

}  // namespace

std::string run_log_file_name(const std::tm& local_time) {
    char digits[32];
    // Month, day, four-digit year, hour, minute and second, giving 14 digits before "_qvl.log".
    std::strftime(digits, sizeof digits, "%m%d%Y%H%M%S", &local_time);
    return std::string(digits) + "_qvl.log";
}

std::filesystem::path setup_logging(const std::filesystem::path& program_folder) {
    const auto folder = program_folder / "logs";
    std::filesystem::create_directories(folder);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto file = folder / run_log_file_name(local);

    // The file is opened truncated, so two runs started in the same second share one name and the
    // later run empties it.
    auto file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true);
    file_sink->set_level(spdlog::level::debug);
    file_sink->set_formatter(record_formatter());

    auto console_sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console_sink->set_level(spdlog::level::info);
    console_sink->set_pattern("%v");

    // The cast takes shared_log_sink() to hold a dist_sink_mt; records sent to that sink now reach
    // both the file and standard error.
    auto destinations = std::static_pointer_cast<spdlog::sinks::dist_sink_mt>(shared_log_sink());
    destinations->add_sink(file_sink);
    destinations->add_sink(console_sink);

    auto root = root_logger();
    // The root logger passes debug records on, and each sink then keeps only its own level: debug
    // for the file, info for standard error.
    root->set_level(spdlog::level::debug);
    spdlog::set_default_logger(root);
    return file;
}
