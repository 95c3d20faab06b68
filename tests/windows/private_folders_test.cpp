// The access lists of the folders the program creates, read back through
// the security API.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/path_text.hpp"
#include "base/private_files.hpp"
#include "base/text_win.hpp"
#include "tests/windows/support.hpp"

namespace {

namespace fs = std::filesystem;

struct Dacl {
  bool is_protected = false;
  std::set<std::string> allowed_sids;      // every account an allowing entry names
  std::set<std::string> full_access_sids;  // allowed, full access, passed on to files and folders
  int entries = 0;
};

Dacl read_dacl(const fs::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL acl = nullptr;
  Dacl result;
  const DWORD status = ::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, &acl, nullptr, &descriptor);
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS)) << folder;
  if (status != ERROR_SUCCESS) return result;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  result.is_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace)) continue;
    ++result.entries;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(&allowed->SidStart, &text)) continue;
    const std::string sid = base::narrow(text);
    ::LocalFree(text);
    result.allowed_sids.insert(sid);
    const bool passed_on = (allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                           (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    if (passed_on && (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) result.full_access_sids.insert(sid);
  }
  ::LocalFree(descriptor);
  return result;
}

bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

std::string current_user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  ::CloseHandle(token);
  wchar_t* text = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text));
  const std::string sid = base::narrow(text);
  ::LocalFree(text);
  return sid;
}

TEST(PrivateFoldersWindowsTest, MadeFoldersAreForTheUserSystemAndAdministratorsAlone) {
  wintest::TempDir dir;
  const fs::path existing = dir.path() / base::path_from_utf8("Öğretmen");
  fs::create_directories(existing);
  const fs::path chosen = existing / "OrlavexVeri";
  base::create_private_folders(chosen / "data");

  const std::string user = current_user_sid();
  const std::set<std::string> allowed = {user, "S-1-5-18", "S-1-5-32-544"};
  for (const fs::path& made : {chosen, chosen / "data"}) {
    const Dacl dacl = read_dacl(made);
    EXPECT_TRUE(dacl.full_access_sids.count(user)) << made;
    EXPECT_TRUE(dacl.full_access_sids.count("S-1-5-18")) << made;
    for (const std::string& sid : dacl.allowed_sids) EXPECT_TRUE(allowed.count(sid)) << made << " lets " << sid << " in";
    // Wine keeps no access list of its own and shows one made from the
    // POSIX mode, never protected; Windows shows the list as it was set.
    if (!running_under_wine()) {
      EXPECT_TRUE(dacl.is_protected) << made;
      EXPECT_EQ(dacl.full_access_sids, allowed) << made;
      EXPECT_EQ(dacl.entries, 3) << made;
    }
  }
  // The folder that was there keeps the access it inherits, which lets
  // other accounts in: the check above would see them.
  const Dacl before = read_dacl(existing);
  EXPECT_FALSE(before.is_protected);
  bool others = false;
  for (const std::string& sid : before.allowed_sids) others = others || !allowed.count(sid);
  EXPECT_TRUE(others);
  // A second call over the made folders changes nothing and raises nothing.
  EXPECT_NO_THROW(base::create_private_folders(chosen / "data"));
}

TEST(PrivateFoldersWindowsTest, AFileInTheWayIsAFilesystemError) {
  wintest::TempDir dir;
  const fs::path file = dir.path() / "dosya";
  { std::ofstream(file) << "x"; }
  EXPECT_THROW(base::create_private_folders(file / "veri"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(file / "veri"));
}

}  // namespace
