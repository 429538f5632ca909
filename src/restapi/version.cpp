/*
 * Answers the UI's first call. It tries to start the websocket server and returns the version, the
 * host, the port and any error text, so a failed start still gets an answer.
 */
#include "restapi/version.hpp"

#include "const_parameters.hpp"
#include "platform/console.hpp"
#include "restapi/api_helpers.hpp"

#include <exception>

Json Version::get(const httplib::Request&) {
    std::string error;
    try {
        _throw_exception_if_error(_start_webserver);
    } catch (const std::exception& failure) {
        // An empty error in the answer means the start raised nothing.
        error = failure.what();
        console_line("Websocket exception", error);
    }
    return Json{{"version", constants::APP_VERSION},
                {"ws_host", constants::SERVER_IP},
                {"ws_port", constants::WEBSOCKET_PORT},
                {"error", error}};
}
