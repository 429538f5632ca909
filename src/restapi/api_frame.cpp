#include "restapi/api_frame.hpp"

#include "platform/log_text.hpp"
#include "platform/logging.hpp"

#include <cstddef>
#include <cstdint>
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
    const char* reason = status == 400   ? "Bad Request"
                         : status == 413 ? "Payload Too Large"
                                         : "Internal Server Error";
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
    } catch (const PayloadTooLarge& failure) {
        webserver_logger()->warn("Refused {} {}: {}", request.method, escaped_for_log(request.path),
                                 failure.what());
        answer_failure(response, 413, failure.what());
        // The rest of the body is never read, so nothing more can follow on this connection.
        response.set_header("Connection", "close");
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

[[noreturn]] void refuse_size(std::size_t limit) {
    throw PayloadTooLarge("The request body is larger than " + std::to_string(limit) + " bytes");
}

// A declared length past the limit is refused before a byte of the body is read.
void check_declared_length(const httplib::Request& request, std::size_t limit) {
    if (request.has_header("Content-Length") &&
        request.get_header_value<std::uint64_t>("Content-Length") > limit) {
        refuse_size(limit);
    }
}

// Puts the body, exactly as it came, into request.body. The library hands every handler its
// own request object as const; the object itself is not const. Its reader would parse a body
// declared as multipart as a form whatever it holds, so the declaration is set aside while
// the bytes are read.
void take_body_as_sent(const httplib::Request& request, const httplib::ContentReader& reader,
                       std::size_t limit) {
    check_declared_length(request, limit);
    auto& own = const_cast<httplib::Request&>(request);
    httplib::Headers declared;
    if (own.is_multipart_form_data()) {
        auto [first, last] = own.headers.equal_range("Content-Type");
        declared.insert(first, last);
        own.headers.erase(first, last);
    }
    std::string body;
    bool too_large = false;
    const bool complete = reader([&](const char* data, std::size_t size) {
        too_large = size > limit - body.size();
        if (!too_large) body.append(data, size);
        return !too_large;
    });
    own.headers.insert(declared.begin(), declared.end());
    if (too_large) refuse_size(limit);
    if (!complete) throw BadRequest("The request body could not be read");
    own.body = std::move(body);
}

// Puts the parts of a multipart form into request.files; a body that is no form stays in
// request.body and leaves no parts.
void take_form(const httplib::Request& request, const httplib::ContentReader& reader,
               std::size_t limit) {
    if (!request.is_multipart_form_data()) return take_body_as_sent(request, reader, limit);
    check_declared_length(request, limit);
    auto& own = const_cast<httplib::Request&>(request);
    std::size_t taken = 0;
    bool too_large = false;
    const auto take = [&](std::size_t size) {
        too_large = size > limit - taken;
        taken += too_large ? 0 : size;
        return !too_large;
    };
    auto part = own.files.end();
    const bool complete = reader(
        [&](const httplib::MultipartFormData& header) {
            if (!take(header.name.size() + header.filename.size() + header.content_type.size()))
                return false;
            part = own.files.emplace(header.name, header);
            return true;
        },
        [&](const char* data, std::size_t size) {
            if (!take(size)) return false;
            part->second.content.append(data, size);
            return true;
        });
    if (too_large) refuse_size(limit);
    if (!complete) throw BadRequest("The form could not be read");
}

httplib::Server::Handler answering(const Route& route) {
    return [handler = route.handler, after_answer = route.after_answer](
               const httplib::Request& request, httplib::Response& response) {
        respond(
            request, response, [&] { return handler(request); }, after_answer);
    };
}

httplib::Server::HandlerWithContentReader answering_with_body(const Route& route) {
    const bool form = route.body == RequestBody::Multipart;
    return [handler = route.handler, after_answer = route.after_answer, form](
               const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader) {
        respond(
            request, response,
            [&] {
                if (form) {
                    take_form(request, reader, UPLOAD_BODY_LIMIT);
                } else {
                    take_body_as_sent(request, reader, JSON_BODY_LIMIT);
                }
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
            // Every body is read here, within its limit, never whole by the library.
            api.Post(pattern, answering_with_body(route));
            break;
    }
}
