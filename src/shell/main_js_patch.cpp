/*
 * Writes the server's chosen port into the UI's main.js by rewriting every "server_port:" entry in
 * the script's text.
 */
#include "shell/main_js_patch.hpp"

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

std::string with_server_port(const std::string& script, int port) {
    // Any run of digits, so that a port of another length written by an earlier run is
    // replaced whole.
    static constexpr std::string_view key = "server_port:";
    const std::string digits = std::to_string(port);
    std::string patched;
    patched.reserve(script.size());
    std::size_t done = 0;
    // Each match copies the text up to and including the key, then the new digits only if digits
    // followed it: "server_port:5000," with port 8080 becomes "server_port:8080,", while
    // "server_port: 5000" stays as it is.
    for (auto at = script.find(key); at != std::string::npos; at = script.find(key, done)) {
        auto end = at + key.size();
        while (end < script.size() && std::isdigit(static_cast<unsigned char>(script[end]))) ++end;
        patched.append(script, done, at + key.size() - done);
        patched.append(end > at + key.size() ? digits : "");
        done = end;
    }
    patched.append(script, done);
    return patched;
}

void update_main_js(const std::filesystem::path& ui_folder, int port) {
    const auto file = ui_folder / "main.js";
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole file is read and closed first, since opening it with trunc empties it.
    in.close();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << with_server_port(script, port);
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}
