#include "restapi/api_frame.hpp"

#include "platform/logging.hpp"

#include <exception>
#include <memory>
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

// The answer's text, handed out by a content provider when something must follow its sending:
// the provider's releaser runs once the server is done with the response.
void answer_json(httplib::Response& response, const Json& answer,
                 const std::function<void()>& after_answer) {
    response.status = 200;
    std::string text = answer.dump(-1, ' ', true, Json::error_handler_t::replace);
    if (!after_answer) {
        response.set_content(std::move(text), "application/json");
        return;
    }
    auto body = std::make_shared<const std::string>(std::move(text));
    response.set_content_provider(
        body->size(), "application/json",
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        },
        [after_answer](bool) { after_answer(); });
}

httplib::Server::Handler answering(const Route& route) {
    return [handler = route.handler, after_answer = route.after_answer](
               const httplib::Request& request, httplib::Response& response) {
        try {
            answer_json(response, handler(request), after_answer);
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
            api.Get(pattern, answering(route));
            break;
        case HttpMethod::Post:
            api.Post(pattern, answering(route));
            break;
    }
}
