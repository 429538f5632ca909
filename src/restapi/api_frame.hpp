#pragma once

#include "platform/json.hpp"

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// What every REST resource shares: how a request is read and how an answer is shaped.
// A resource is a function from the request to its JSON answer (sent with status 200).
// A BadRequest escaping it answers 400; any other exception answers 500.

class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A request body past its resource's limit; answered 413, and the connection is closed
// rather than the rest of the body read.
class PayloadTooLarge : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The most a body may hold. A JSON body carries the UI's settings, a command or a
// configuration text: kilobytes. An upload carries a firmware image or a configuration file;
// the largest serial flash of these boards is 16 MiB.
inline constexpr std::size_t JSON_BODY_LIMIT = 1024 * 1024;
inline constexpr std::size_t UPLOAD_BODY_LIMIT = 32 * 1024 * 1024;

// The body parsed as JSON whatever content type the request declares; BadRequest when the
// body is empty or not JSON.
Json read_json_body(const httplib::Request& request);

enum class HttpMethod { Get, Post };

// How a POST resource takes its body. AsSent, for JSON resources: the bytes exactly as they
// came, in request.body, whatever content type was declared (the HTTP library would otherwise
// parse a form body on its own first, refuse a url-encoded one past 8 KiB and a multipart one
// that is no form). Multipart, for file uploads: the form's parts in request.files. Either is
// read up to its limit (JSON_BODY_LIMIT, UPLOAD_BODY_LIMIT) and no further.
enum class RequestBody { AsSent, Multipart };

using ResourceHandler = std::function<Json(const httplib::Request&)>;

struct Route {
    std::string path;
    HttpMethod method;
    ResourceHandler handler;
    RequestBody body = RequestBody::AsSent;
    // Runs on the request's thread once its answer has been sent (or could not be).
    std::function<void()> after_answer = {};
};

// Every REST path begins with this.
inline constexpr std::string_view API_PREFIX = "/visualizer/api/";

bool is_api_path(std::string_view path);

// Registers one resource operation. The answer is its JSON with status 200; a BadRequest
// escaping it answers 400 and any other failure 500, logged with its text.
void add_route(httplib::Server& api, const Route& route);
