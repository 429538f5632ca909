/*
 * Program-wide constants: the application version and the local server's address and ports.
 */
#pragma once

namespace constants {

inline constexpr const char* APP_VERSION = "4.6.1";
inline constexpr const char* SERVER_IP = "127.0.0.1";
inline constexpr int SERVER_PORT = 6969;
inline constexpr int WEBSOCKET_PORT = SERVER_PORT + 5;

}  // namespace constants
