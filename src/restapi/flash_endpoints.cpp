/*
 * Answers the flash resources. StartFlash makes a new boot loader, stores it in the FLASH_LDR slot
 * and runs one whole job with it. FlashLoaderStatus reports progress once any loader has been
 * stored. DefaultAppImage looks for an application image in the demo folder of a device and
 * profile. Failures of the flash job come back in the answer as capitalized text.
 */
#include "restapi/flash_endpoints.hpp"

#include "platform/console.hpp"
#include "platform/letter_case.hpp"
#include "platform/logging.hpp"
#include "restapi/api_frame.hpp"
#include "restapi/backend_state.hpp"
#include "uart_morvex/bootldr.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> deviceFolderMap = {{"KRD4410", "krd4410"}};

constexpr std::string_view DEFAULT_PROFILE = "qdx";
constexpr std::string_view APPIMAGE_SUFFIX = "qdx_demo.appimage";

std::shared_ptr<BootLdr> new_flash_loader() {
    auto loader = std::make_shared<BootLdr>();
    BackendState& state = backend_state();
    std::lock_guard lock(state.mutex);
    // Replaces any earlier loader before the job runs, so status polls from then on see this job.
    state.FLASH_LDR = loader;
    return loader;
}

bool has_flash_loader() {
    BackendState& state = backend_state();
    std::lock_guard lock(state.mutex);
    return state.FLASH_LDR != nullptr;
}

std::optional<std::string> optional_path(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

// A profile names one folder beside the others; anything that would step out of the demo
// folder is no profile at all.
bool is_plain_folder_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string device_folder(const Json& device) {
    // A device given as anything but a string is looked up by its JSON text.
    const std::string name = device.is_string() ? device.get<std::string>() : device.dump();
    auto found = deviceFolderMap.find(name);
    // This exception propagates out of DefaultAppImage::post.
    if (found == deviceFolderMap.end()) throw std::out_of_range("unknown device: " + name);
    return found->second;
}

std::string first_appimage(const fs::path& folder) {
    std::error_code error;
    // A folder that is missing or unreadable, or an error partway through, ends the scan with an
    // empty answer. Otherwise the first match in directory iteration order wins.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Hidden entries are skipped, and any other name ending in "qdx_demo.appimage" matches.
        if (!name.starts_with('.') && name.ends_with(APPIMAGE_SUFFIX)) return it->path().string();
    }
    return "";
}

}  // namespace

Json StartFlash::post(const httplib::Request& request) {
    const Json body = read_json_body(request);
    backend_logger()->debug("Flashing Data : {}", body.dump(4));
    std::string error;
    bool passed = false;
    try {
        std::shared_ptr<BootLdr> loader = new_flash_loader();
        const std::string port = body.at("comPort").get<std::string>();
        const std::optional<std::string> config = optional_path(body.at("imageFileFullPath"));
        // An empty result from main means the job passed; otherwise it carries the failure text.
        const std::optional<std::string> failure = loader->main(port, config);
        passed = !failure;
        error = failure.value_or("");
    } catch (const std::exception& failure) {
        passed = false;
        error = failure.what();
        console_line("FLASH process failed due to :", error);
    }
    return Json{{"flash_pass", passed}, {"error_msg", capitalized(error)}};
}

Json FlashLoaderStatus::get(const httplib::Request&) {
    // Answers 0 until the first StartFlash has stored a loader.
    return Json{{"progress_status", has_flash_loader() ? progress_value() : 0}};
}

Json DefaultAppImage::post(const httplib::Request& request) {
    const Json body = read_json_body(request);
    const std::string folder = device_folder(body.at("device_selected"));
    const std::string profile = body.contains("profile") ? body.at("profile").get<std::string>()
                                                         : std::string(DEFAULT_PROFILE);
    // A profile containing a slash, or equal to ".", ".." or "", gets an empty image path rather
    // than an error.
    if (!is_plain_folder_name(profile)) return Json{{"default_appimage", ""}};
    // Built from the working directory: device "KRD4410" with the default profile normalises to
    // two levels above it, followed by orv/demo/krd4410/qdx.
    const fs::path images =
        fs::absolute(fs::path("../../orv/demo") / folder / profile).lexically_normal();
    return Json{{"default_appimage", first_appimage(images)}};
}
