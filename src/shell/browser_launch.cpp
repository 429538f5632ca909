/*
 * Opens the UI in a local browser. The platform name selects the candidate executable paths and a
 * command pattern. The first candidate that is a regular file goes into the pattern, the command
 * is split into words the way a shell would, and "%s" is replaced by the URL before the command
 * runs. When no candidate exists, only instructions are logged.
 */
#include "shell/browser_launch.hpp"

#include "platform/child_process.hpp"
#include "platform/logging.hpp"

#include <filesystem>
#include <stdexcept>

std::string_view platform_name() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "win32";
#else
    return "unknown";
#endif
}

BrowserChoice browser_choice(std::string_view platform) {
    if (platform == "linux") {
        return {{"/usr/bin/google-chrome", "/usr/bin/firefox"}, "{path} %s"};
    }
    if (platform == "darwin") {
        return {{"/Applications/Google\\ Chrome.app"}, "open -a {path} %s"};
    }
    // Any name containing "win" lands here, which is why "darwin" is tested first.
    if (platform.find("win") != std::string_view::npos) {
        return {{"C:/Program Files/Google/Chrome/Application/chrome.exe",
                 "C:/Program Files (x86)/Google/Chrome/Application/chrome.exe",
                 "C:/Program Files/Microsoft/Edge/Application/msedge.exe",
                 "C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"},
                "{path} %s"};
    }
    // Every other platform name throws, after start_webbrowser has already logged its start line.
    throw std::runtime_error("Platform not support !");
}

std::vector<std::string> split_command(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < command.size() &&
                       std::string_view("\\\"$`").find(command[i + 1]) != std::string_view::npos) {
                // Inside double quotes, a backslash escapes only \, ", $ and `; before any other
                // character it stays as written.
                word += command[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            in_word = true;
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '\\' && i + 1 < command.size())
                word += command[++i];
            else
                word += c;
        }
    }
    // An unmatched quote fails the whole split.
    if (quote) throw std::runtime_error("No closing quotation");
    if (in_word) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> browser_command(const BrowserChoice& choice, const std::string& path,
                                         const std::string& url) {
    std::string command = choice.command_pattern;
    // 6 is the length of "{path}"; a pattern without it makes find return npos, and replace then
    // throws std::out_of_range.
    command.replace(command.find("{path}"), 6, path);
    auto words = split_command(command);
    for (auto& word : words) {
        // The URL goes in after splitting, so spaces or quotes in it cannot break it into several
        // words; only a word that is exactly "%s" is replaced.
        if (word == "%s") word = url;
    }
    return words;
}

bool open_browser(const BrowserChoice& choice, const std::string& url) {
    for (const auto& candidate : choice.candidates) {
        std::error_code error;
        // The error_code overload does not throw; a missing or unreadable candidate just counts as
        // absent. The list order decides the browser, so on Windows, Chrome comes before Edge.
        if (std::filesystem::is_regular_file(candidate, error)) {
            // Success means a candidate was found and handed to run_process; the result of that
            // call is not checked.
            run_process(browser_command(choice, candidate, url));
            return true;
        }
    }
    auto log = root_logger();
    log->info("\n  ----------------------- NOTE ---------------------------");
    log->info("  -- Chrome wasn't found in the expected path.          --");
    log->info("  -- Open Chrome and enter URL '{}'  --", url);
    log->info("  --------------------------------------------------------\n");
    return false;
}

void start_webbrowser(const std::string& ip, int port, std::string_view platform) {
    root_logger()->info("Starting UI ...");
    open_browser(browser_choice(platform), "http://" + ip + ":" + std::to_string(port));
}
