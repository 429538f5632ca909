#pragma once

#include <filesystem>
#include <string>

// Every "server_port:" followed by digits, with the digits replaced by `port`.
std::string with_server_port(const std::string& script, int port);

// Writes `port` into {ui_folder}/main.js; a missing main.js is left alone without a message.
void update_main_js(const std::filesystem::path& ui_folder, int port);
