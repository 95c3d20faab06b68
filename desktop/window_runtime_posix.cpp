#include "desktop/window_runtime.hpp"

#include "desktop/window_runtime_internal.hpp"

namespace desktop {

// No registry outside Windows.
std::optional<std::string> detail::read_registry_value(const std::string&, const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace desktop
