// Functions of the system's DLLs that only some runs need, looked up when
// first called. Importing them instead loads the DLL at every start, and
// with shell32 or ole32 come user32 and gdi32, whose start-up connects to
// the window system: a launch that opens no folder, link or box would pay
// for it all the same (under wine it is a large part of the launch).
#pragma once

#include <guiddef.h>

#include <filesystem>
#include <optional>

namespace base {

// The function `name` of the system DLL `library`, which is loaded from the
// system folder only, never from beside the program. A missing DLL or
// function throws std::system_error with the system's error and `name`.
void* system_function_address(const wchar_t* library, const char* name);

// The same, nullptr where the other throws.
void* find_system_function(const wchar_t* library, const char* name) noexcept;

// The address as the caller's pointer type, which only the caller knows.
template <class FunctionPointer>
FunctionPointer system_function(const wchar_t* library, const char* name) {
  return reinterpret_cast<FunctionPointer>(system_function_address(library, name));
}

// A known folder of the user's (SHGetKnownFolderPath with `flags`), which
// follows a moved or redirected folder; nothing when the shell gives none
// or there is no shell to ask.
std::optional<std::filesystem::path> known_folder(const GUID& id, unsigned long flags);

}  // namespace base
