// The window_runtime module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/window_runtime.hpp"

namespace desktop {

namespace detail {
// The default RegistryReader (RegOpenKeyExW, RegQueryValueExW): no value
// outside Windows; any system error (missing key or value, refused access)
// also gives no value.
std::optional<std::string> read_registry_value(const std::string& hive, const std::string& subkey,
                                                const std::string& value_name);
}  // namespace detail

}  // namespace desktop
