#include "restapi/api_frame.hpp"

Json read_json_body(const httplib::Request& request) {
    try {
        return Json::parse(request.body);
    } catch (const Json::parse_error& error) {
        throw BadRequest(error.what());
    }
}
