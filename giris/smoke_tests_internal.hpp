// The smoke_tests module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "giris/smoke_tests.hpp"

namespace giris {

namespace detail {
// The PDF file the PDF smoke test writes, chosen from the argument list.
std::filesystem::path smoke_target(const std::vector<std::string>& args);
}  // namespace detail

}  // namespace giris
