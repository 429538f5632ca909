#include "restapi/file_uploads.hpp"

#include "platform/whole_file.hpp"
#include "restapi/api_frame.hpp"
#include "restapi/upload_paths.hpp"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A part of the form, file or plain field; BadRequest when the form has none of that name.
httplib::MultipartFormData form_part(const httplib::Request& request, const std::string& name) {
    if (!request.has_file(name)) throw BadRequest("The form has no part '" + name + "'");
    return request.get_file_value(name);
}

fs::path save_upload(const httplib::MultipartFormData& upload, const fs::path& folder) {
    const fs::path target = upload_target(folder, upload.filename);
    fs::create_directories(folder);
    replace_whole_file(target, upload.content);
    return target;
}

Json save_into_tmp(const httplib::Request& request) {
    const httplib::MultipartFormData upload = form_part(request, "file");
    // The same rule as for a chosen folder: a "tmp" that is a link out of the working directory
    // would put the file wherever it points.
    return Json{{"saved_path", save_upload(upload, upload_folder("tmp")).string()}};
}

}  // namespace

Json SaveFile::post(const httplib::Request& request) {
    try {
        const httplib::MultipartFormData upload = form_part(request, "file");
        const fs::path folder = upload_folder(form_part(request, "dir").content);
        return Json{{"saved_path", save_upload(upload, folder).string()}, {"error", ""}};
    } catch (const std::exception& failure) {
        return Json{{"saved_path", ""}, {"error", failure.what()}};
    }
}

Json SaveImageFile::post(const httplib::Request& request) {
    return save_into_tmp(request);
}

Json SaveCfgFile::post(const httplib::Request& request) {
    return save_into_tmp(request);
}
