#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where to look for a browser on one platform, and how to start it.
struct BrowserChoice {
    std::vector<std::string> candidates;  // tried in order; the first existing file wins
    std::string command_pattern;          // "{path}" is the candidate, the word "%s" the URL
};

// The platform's name as the launch table knows it: "linux", "darwin" or "win32".
std::string_view platform_name();

// The table row for a platform name; std::runtime_error("Platform not support !") for none.
BrowserChoice browser_choice(std::string_view platform);

// Splits a command as a shell splits words: blanks separate words unless escaped with a
// backslash or inside single or double quotes.
std::vector<std::string> split_command(std::string_view command);

// The argument vector that opens `url` with the browser at `path`.
std::vector<std::string> browser_command(const BrowserChoice& choice, const std::string& path,
                                         const std::string& url);

// Starts the first candidate that exists with `url` and waits for the launch command to end;
// false, after logging the NOTE box with the URL, when there is none.
bool open_browser(const BrowserChoice& choice, const std::string& url);

// Opens the browser of the platform on http://{ip}:{port}; std::runtime_error on a platform
// without a browser table.
void start_webbrowser(const std::string& ip, int port, std::string_view platform = platform_name());
