// UTF-8 <-> UTF-16 conversion for the Win32 wide-character API.
#pragma once

#include <string>

namespace base {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

}  // namespace base
