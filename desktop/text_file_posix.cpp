#include "desktop/text_file.hpp"

namespace desktop {

std::string_view platform_line_end() { return "\n"; }

}  // namespace desktop
