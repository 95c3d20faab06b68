// The logging_setup module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/logging_setup.hpp"

namespace desktop {

namespace detail {
inline constexpr std::uintmax_t MAX_BYTES = 1000000;
inline constexpr int BACKUP_COUNT = 3;

inline constexpr std::array<const char*, 3> ACCESS_LOGGERS = {SERVER_ACCESS_LOGGER, SERVER_QUEUE_LOGGER,
                                                              framework::DEVSERVER_LOGGER};
}  // namespace detail

}  // namespace desktop
