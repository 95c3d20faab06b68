#include "backend/framework/router.hpp"

#include <algorithm>
#include <string_view>

namespace framework {

namespace {

// "/a/{id}/b/" against "/a/12/b/": the same segments, each "{...}" taking
// any one non-empty segment.
bool matches(std::string_view pattern, std::string_view path) {
  std::size_t p = 0, q = 0;
  while (p < pattern.size() && q < path.size()) {
    if (pattern[p] == '{') {
      const auto close = pattern.find('}', p);
      if (close == std::string_view::npos) return false;
      const auto end = path.find('/', q);
      const auto segment_end = end == std::string_view::npos ? path.size() : end;
      if (segment_end == q) return false;
      p = close + 1;
      q = segment_end;
      continue;
    }
    if (pattern[p] != path[q]) return false;
    ++p;
    ++q;
  }
  return p == pattern.size() && q == path.size();
}

}  // namespace

void Router::add(const std::string& path, std::vector<std::string> methods, Handler view, std::size_t body_limit) {
  auto& table = path.find('{') == std::string::npos ? routes_ : patterns_;
  table[path] = Route{std::move(methods), std::move(view), body_limit};
}

const Router::Route* Router::find(const std::string& path) const {
  if (auto it = routes_.find(path); it != routes_.end()) return &it->second;
  for (const auto& [pattern, route] : patterns_) {
    if (matches(pattern, path)) return &route;
  }
  return nullptr;
}

std::size_t Router::body_limit(const std::string& path) const {
  const Route* route = find(path);
  return route ? route->body_limit : DEFAULT_BODY_LIMIT;
}

std::vector<std::pair<std::string, std::vector<std::string>>> Router::routes() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto* table : {&routes_, &patterns_}) {
    for (const auto& [path, route] : *table) out.emplace_back(path, route.methods);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Router::set_fallback(Handler view) { fallback_ = std::move(view); }

void Router::clear() {
  routes_.clear();
  patterns_.clear();
  fallback_ = nullptr;
}

Response Router::operator()(const Request& request) const {
  if (request.body_refused()) {
    return error_response(413, "payload_too_large", "Gönderilen veri bu işlem için çok büyük.");
  }
  const Route* route = find(request.path());
  if (!route) {
    if (fallback_) return fallback_(request);
    return error_response(404, "not_found", "İstenen adres bulunamadı.");
  }
  const std::string& method = request.method() == "HEAD" ? std::string("GET") : request.method();
  const auto& methods = route->methods;
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
    Response response = error_response(405, "method_not_allowed", "Bu işlem bu adreste yapılamaz.");
    std::string allow;
    for (const auto& m : methods) allow += (allow.empty() ? "" : ", ") + m;
    response.set_header("Allow", allow);
    return response;
  }
  return route->view(request);
}

}  // namespace framework
