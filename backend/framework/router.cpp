#include "backend/framework/router.hpp"

#include <algorithm>

namespace framework {

void Router::add(const std::string& path, std::vector<std::string> methods, Handler view) {
  routes_[path] = Route{std::move(methods), std::move(view)};
}

void Router::set_fallback(Handler view) { fallback_ = std::move(view); }

void Router::clear() {
  routes_.clear();
  fallback_ = nullptr;
}

Response Router::operator()(const Request& request) const {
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
