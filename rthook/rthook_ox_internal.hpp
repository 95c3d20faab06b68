// The rthook_ox module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "rthook/rthook_ox.hpp"

namespace rthook_ox {

namespace detail {
inline constexpr const char* FONTS_CONF_TEMPLATE = "fonts.conf.tmpl";

// The install folder when packed, else the development tree's root
// (absolute, links resolved).
std::filesystem::path bundle_root();

// Appends `message` to OX_RTHOOK_UYARI, joined by " | ".
void warn(const std::string& message);

// The launcher's cache folder from the process environment; when that cannot
// be resolved, the first non-empty of LOCALAPPDATA, TEMP and "." followed by
// Orlavex/cache. Never throws.
std::filesystem::path cache_root();

// A path as fontconfig's XML wants it: UTF-8, forward slashes (every
// `native_separator` becomes "/"), then "&", "<", ">" as entities.
std::string conf_path(const std::filesystem::path& path,
                       char native_separator = static_cast<char>(std::filesystem::path::preferred_separator));

// The UTF-8 text of a path in its native form.
std::string native(const std::filesystem::path& path);

// Fills the template: line breaks of any kind become `line_end`, then every
// "@FONT_DIR@" and every "@CACHE_DIR@" is replaced. Throws
// std::invalid_argument when `template_bytes` is not valid UTF-8.
std::string fill_template(std::string_view template_bytes, std::string_view font_dir,
                           std::string_view cache_dir, std::string_view line_end);
}  // namespace detail

}  // namespace rthook_ox
