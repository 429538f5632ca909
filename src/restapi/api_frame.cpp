#include "restapi/api_frame.hpp"

#include "platform/logging.hpp"

#include <exception>
#include <regex>
#include <string>

Json read_json_body(const httplib::Request& request) {
    try {
        return Json::parse(request.body);
    } catch (const Json::parse_error& error) {
        throw BadRequest(error.what());
    }
}

namespace {

std::string as_pattern(std::string_view path) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(std::string(path), special, R"(\$&)");
}

void answer_failure(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    const char* reason = status == 400 ? "Bad Request" : "Internal Server Error";
    response.set_content(std::string(reason) + "\n" + text + "\n", "text/plain; charset=utf-8");
}

httplib::Server::Handler answering(ResourceHandler handler) {
    return [handler = std::move(handler)](const httplib::Request& request,
                                          httplib::Response& response) {
        try {
            Json answer = handler(request);
            response.status = 200;
            response.set_content(answer.dump(-1, ' ', true, Json::error_handler_t::replace),
                                 "application/json");
        } catch (const BadRequest& failure) {
            webserver_logger()->warn("Bad request {} {}: {}", request.method, request.path,
                                     failure.what());
            answer_failure(response, 400, failure.what());
        } catch (const std::exception& failure) {
            webserver_logger()->error("Exception on {} [{}]: {}", request.path, request.method,
                                      failure.what());
            answer_failure(response, 500, failure.what());
        } catch (...) {
            webserver_logger()->error("Exception on {} [{}]", request.path, request.method);
            answer_failure(response, 500, "unknown failure");
        }
    };
}

}  // namespace

bool is_api_path(std::string_view path) {
    return path.starts_with(API_PREFIX);
}

void add_route(httplib::Server& api, const Route& route) {
    const auto pattern = as_pattern(route.path);
    switch (route.method) {
        case HttpMethod::Get:
            api.Get(pattern, answering(route.handler));
            break;
        case HttpMethod::Post:
            api.Post(pattern, answering(route.handler));
            break;
    }
}
