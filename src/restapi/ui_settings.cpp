/*
 * Keeps the UI's settings as one JSON file under _get_temp_dir(). GET returns null until something
 * has been saved, and POST overwrites the whole file.
 */
#include "restapi/ui_settings.hpp"

#include "platform/logging.hpp"
#include "platform/whole_file.hpp"
#include "restapi/api_frame.hpp"
#include "restapi/api_helpers.hpp"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

fs::path ui_settings_file() {
    return _get_temp_dir() / "configuration.json";
}

}  // namespace

Json Configuration::get(const httplib::Request&) {
    const fs::path file = ui_settings_file();
    // A file that exists but holds malformed JSON makes Json::parse throw.
    if (!fs::exists(file)) return nullptr;
    return Json::parse(read_whole_file(file));
}

Json Configuration::post(const httplib::Request& request) {
    const Json settings = read_json_body(request);
    backend_logger()->debug("Configuration Data : {}", settings.dump(4));
    replace_whole_file(ui_settings_file(), settings.dump(4, ' ', true));
    return Json{{"status_ok", true}};
}
