// The run-time look-up of system functions: found, missing DLL and missing
// function, each the way its callers rely on (nullptr, or an error naming
// the function with the system's own code), and a known folder that exists.
#include <windows.h>
#include <knownfolders.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/system_library_win.hpp"

namespace {

struct MissingCase {
  const wchar_t* library;
  const char* name;
  int error;
};

TEST(SystemLibraryTest, FindsASystemFunctionAndCallsIt) {
  using GetTickCountFn = ULONGLONG(WINAPI*)();
  auto tick_count = base::system_function<GetTickCountFn>(L"kernel32.dll", "GetTickCount64");
  ASSERT_NE(tick_count, nullptr);
  EXPECT_GT(tick_count(), 0u);
  EXPECT_EQ(base::find_system_function(L"kernel32.dll", "GetTickCount64"),
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
}

TEST(SystemLibraryTest, AMissingLibraryOrFunctionIsNullOrAnErrorNamingIt) {
  for (const MissingCase& missing : {MissingCase{L"orlavex-no-such-library.dll", "MessageBoxW", ERROR_MOD_NOT_FOUND},
                                     MissingCase{L"user32.dll", "OrlavexNoSuchFunction", ERROR_PROC_NOT_FOUND}}) {
    SCOPED_TRACE(missing.name);
    EXPECT_EQ(base::find_system_function(missing.library, missing.name), nullptr);
    try {
      base::system_function_address(missing.library, missing.name);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), missing.error);
      EXPECT_NE(std::string(error.what()).find(missing.name), std::string::npos) << error.what();
    }
  }
}

TEST(SystemLibraryTest, KnownFolderNamesTheProfileThatExists) {
  const auto profile = base::known_folder(FOLDERID_Profile, 0);
  ASSERT_TRUE(profile.has_value());
  EXPECT_TRUE(profile->is_absolute()) << profile->string();
  EXPECT_TRUE(std::filesystem::is_directory(*profile)) << profile->string();
}

}  // namespace
