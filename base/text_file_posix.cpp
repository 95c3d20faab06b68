#include "base/text_file.hpp"

namespace base {

std::string_view platform_line_end() { return "\n"; }

}  // namespace base
