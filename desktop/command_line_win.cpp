#include "desktop/command_line.hpp"

#include "base/text_win.hpp"

namespace desktop {

namespace detail {
std::vector<std::string>& stored_arguments();
}  // namespace detail

void set_process_arguments(int argc, wchar_t** argv) {
  std::vector<std::string>& args = detail::stored_arguments();
  args.clear();
  for (int i = 1; i < argc; ++i) args.push_back(base::narrow(argv[i]));
}

}  // namespace desktop
