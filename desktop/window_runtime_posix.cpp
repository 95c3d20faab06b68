#include "desktop/window_runtime.hpp"

namespace desktop {

// No registry outside Windows.
std::optional<std::string> detail::read_registry_value(const std::string&, const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace desktop
