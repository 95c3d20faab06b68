// Files of a folder served by URL path. Only regular files inside the
// folder are ever read: "..", ".", backslashes, NUL bytes and links that
// lead out of the folder all end in 404, the same answer as a missing file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/framework/http.hpp"

namespace framework {

// The file under `root` for a decoded URL path ("/" and "" mean
// "index.html"), or no value when the path is unsafe or names no regular
// file there.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& root,
                                                         std::string_view url_path);

// The content type for a file name by its extension.
std::string content_type_for(const std::filesystem::path& file);

// Answers GET/HEAD for files under `root`; 404 in the API's error shape
// otherwise, 405 for other methods.
Response serve_static(const std::filesystem::path& root, const Request& request);

}  // namespace framework
