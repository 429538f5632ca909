#include "restapi/api_frame.hpp"

#include "platform/log_text.hpp"
#include "platform/logging.hpp"

#include <cstddef>
#include <exception>
#include <functional>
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

// Answers one request with what `produce` returns: its JSON with status 200, 400 for a
// BadRequest, 500 for any other failure.
void respond(const httplib::Request& request, httplib::Response& response,
             const std::function<Json()>& produce, const std::function<void()>& after_answer) {
    try {
        answer_json(response, produce(), after_answer);
    } catch (const BadRequest& failure) {
        webserver_logger()->warn("Bad request {} {}: {}", request.method,
                                 escaped_for_log(request.path), failure.what());
        answer_failure(response, 400, failure.what());
    } catch (const std::exception& failure) {
        webserver_logger()->error("Exception on {} [{}]: {}", escaped_for_log(request.path),
                                  request.method, failure.what());
        answer_failure(response, 500, failure.what());
    } catch (...) {
        webserver_logger()->error("Exception on {} [{}]", escaped_for_log(request.path),
                                  request.method);
        answer_failure(response, 500, "unknown failure");
    }
}

// Puts the body, exactly as it came, into request.body. The library hands every handler its
// own request object as const; the object itself is not const. Its reader would parse a body
// declared as multipart as a form whatever it holds, so the declaration is set aside while
// the bytes are read.
void take_body_as_sent(const httplib::Request& request, const httplib::ContentReader& reader) {
    auto& own = const_cast<httplib::Request&>(request);
    httplib::Headers declared;
    if (own.is_multipart_form_data()) {
        auto [first, last] = own.headers.equal_range("Content-Type");
        declared.insert(first, last);
        own.headers.erase(first, last);
    }
    std::string body;
    const bool complete = reader([&body](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
    });
    own.headers.insert(declared.begin(), declared.end());
    if (!complete) throw BadRequest("The request body could not be read");
    own.body = std::move(body);
}

httplib::Server::Handler answering(const Route& route) {
    return [handler = route.handler, after_answer = route.after_answer](
               const httplib::Request& request, httplib::Response& response) {
        respond(
            request, response, [&] { return handler(request); }, after_answer);
    };
}

httplib::Server::HandlerWithContentReader answering_with_body_as_sent(const Route& route) {
    return [handler = route.handler, after_answer = route.after_answer](
               const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader) {
        respond(
            request, response,
            [&] {
                take_body_as_sent(request, reader);
                return handler(request);
            },
            after_answer);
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
            if (route.body == RequestBody::Multipart) {
                api.Post(pattern, answering(route));
            } else {
                api.Post(pattern, answering_with_body_as_sent(route));
            }
            break;
    }
}
