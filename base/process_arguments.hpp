// The arguments the process was started with, as UTF-8 text. Every entry
// point stores them first; whatever parses them later reads them from here.
// On Windows the entry is wmain and the arguments arrive as UTF-16, which is
// turned into UTF-8 here so that no letter is lost to the ANSI code page.
#pragma once

#include <string>
#include <vector>

namespace base {

// The arguments after the program name, as the process received them.
std::vector<std::string> process_arguments();
void set_process_arguments(int argc, char** argv);
// Windows only (process_arguments_win.cpp): the arguments of wmain.
void set_process_arguments(int argc, wchar_t** argv);

}  // namespace base
