#include "base/process_arguments.hpp"

#include "base/process_arguments_internal.hpp"

namespace base {

namespace internal {

std::vector<std::string>& stored_arguments() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace internal

void set_process_arguments(int argc, char** argv) {
  internal::stored_arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::string> process_arguments() { return internal::stored_arguments(); }

}  // namespace base
