#include "base/process_arguments.hpp"

#include "base/process_arguments_internal.hpp"
#include "base/text_win.hpp"

namespace base {

void set_process_arguments(int argc, wchar_t** argv) {
  std::vector<std::string>& args = internal::stored_arguments();
  args.clear();
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
}

}  // namespace base
