#include "backend/framework/static_files.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include "base/path_text.hpp"

namespace framework {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_static_path(const fs::path& root, std::string_view url_path) {
  if (url_path.find('\0') != std::string_view::npos || url_path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path relative;
  std::string_view rest = url_path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "." || part == "..") return std::nullopt;
    // A colon would let a Windows drive or stream name in.
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (!part.empty()) relative /= base::path_from_utf8(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (relative.empty() || url_path.back() == '/') relative /= "index.html";

  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path candidate = fs::canonical(base / relative, ec);
  if (ec) return std::nullopt;
  // Links are followed by canonical(); the result must still be inside.
  auto [base_end, candidate_it] = std::mismatch(base.begin(), base.end(), candidate.begin(), candidate.end());
  if (base_end != base.end()) return std::nullopt;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

std::string content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"}};
  auto it = types.find(base::utf8_text(file.extension()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

Response serve_static(const fs::path& root, const Request& request) {
  if (request.method() != "GET" && request.method() != "HEAD") {
    Response response = error_response(405, "method_not_allowed", "Bu işlem bu adreste yapılamaz.");
    response.set_header("Allow", "GET, HEAD");
    return response;
  }
  const auto file = resolve_static_path(root, request.path());
  if (!file) return error_response(404, "not_found", "İstenen adres bulunamadı.");
  std::ifstream in(*file, std::ios::binary);
  if (!in) return error_response(404, "not_found", "İstenen adres bulunamadı.");
  std::ostringstream content;
  content << in.rdbuf();
  Response response;
  response.content_type = content_type_for(*file);
  response.body = content.str();
  // The page and its scripts change with every program update; the web view
  // must ask again rather than show an old copy.
  response.set_header("Cache-Control", "no-cache");
  return response;
}

}  // namespace framework
