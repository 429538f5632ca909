/*
 * Helpers shared by the REST resources: turning a returned error text into an exception, starting
 * the push server once in the backend state and waiting until it listens, and naming time-stamped
 * files in a temp folder of the working directory. start_push_server holds the state mutex only
 * while it checks and fills the WS slot, then polls the server outside the lock.
 */
#include "restapi/api_helpers.hpp"

#include "const_parameters.hpp"
#include "restapi/backend_state.hpp"
#include "websocket_server.hpp"

#include <ctime>
#include <exception>
#include <stdexcept>
#include <thread>

void _throw_exception_if_error(const std::function<std::string()>& operation) {
    std::string error = operation();
    if (!error.empty()) throw std::runtime_error(error);
}

std::string start_push_server(BackendState& state, const std::string& host, int port,
                              std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    try {
        std::shared_ptr<WebSocketServer> server;
        {
            // Two first calls at once must not make two servers on one port.
            std::lock_guard lock(state.mutex);
            // Only the first caller makes and starts a server. Later callers take the one already
            // in the slot, even when they pass another host or port, and only wait for it.
            if (!state.WS) {
                state.WS = std::make_shared<WebSocketServer>(host, port, state.page_server);
                state.WS->start();
            }
            server = state.WS;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Polled every 100 ms, so the wait may pass the deadline by up to one pause.
        while (!server->running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return "Timeout Occured while starting Websocket";
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string _start_webserver() {
    using namespace std::chrono_literals;
    return start_push_server(backend_state(), constants::SERVER_IP, constants::WEBSOCKET_PORT, 30s);
}

std::filesystem::path _get_temp_dir() {
    auto folder = std::filesystem::absolute("temp");
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path _generate_file_name(const std::string& file_info,
                                          const std::string& file_extension) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    // Two names asked for within the same second get the same stamp and therefore the same path.
    return _get_temp_dir() / (file_info + "_" + stamp + "." + file_extension);
}
