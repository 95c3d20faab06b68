#include "backend/framework/router.hpp"

#include <algorithm>

namespace framework {

void Router::add(const std::string& path, std::vector<std::string> methods, Handler view, std::size_t body_limit) {
  routes_[path] = Route{std::move(methods), std::move(view), body_limit};
}

std::size_t Router::body_limit(const std::string& path) const {
  auto it = routes_.find(path);
  return it == routes_.end() ? DEFAULT_BODY_LIMIT : it->second.body_limit;
}

void Router::set_fallback(Handler view) { fallback_ = std::move(view); }

void Router::clear() {
  routes_.clear();
  fallback_ = nullptr;
}

Response Router::operator()(const Request& request) const {
  if (request.body_refused()) {
    return error_response(413, "payload_too_large", "Gönderilen veri bu işlem için çok büyük.");
  }
  auto it = routes_.find(request.path());
  if (it == routes_.end()) {
    if (fallback_) return fallback_(request);
    return error_response(404, "not_found", "İstenen adres bulunamadı.");
  }
  const std::string& method = request.method() == "HEAD" ? std::string("GET") : request.method();
  const auto& methods = it->second.methods;
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
    Response response = error_response(405, "method_not_allowed", "Bu işlem bu adreste yapılamaz.");
    std::string allow;
    for (const auto& m : methods) allow += (allow.empty() ? "" : ", ") + m;
    response.set_header("Allow", allow);
    return response;
  }
  return it->second.view(request);
}

}  // namespace framework
