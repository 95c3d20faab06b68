// A second process for the single-instance lock tests. It is given the lock
// file's path and a mode:
//   try      takes the lock and gives it back: status 0 when it got it,
//            2 when another holder refused it;
//   abandon  takes the lock and ends at once without releasing it or
//            closing the file, as a crash would: status 0 when it got it;
//   hold     takes the lock, writes "held" and a line end to standard
//            output, and keeps the lock until its standard input ends;
//            then gives it back: status 0.
// Any other failure is status 3, a wrong command line 4.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <exception>

#include "data/errors.hpp"
#include "data/lock.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 4;
  const bool abandon = std::wcscmp(argv[2], L"abandon") == 0;
  const bool hold = std::wcscmp(argv[2], L"hold") == 0;
  if (!abandon && !hold && std::wcscmp(argv[2], L"try") != 0) return 4;
  try {
    data::SingleInstanceLock lock{std::filesystem::path(argv[1])};
    lock.acquire();
    if (abandon) ::TerminateProcess(::GetCurrentProcess(), 0);
    if (hold) {
      // The other side learns that the lock is held, then decides how long.
      if (std::fputs("held\n", stdout) < 0 || std::fflush(stdout) != 0) return 3;
      while (std::fgetc(stdin) != EOF) {
      }
    }
    lock.release();
    return 0;
  } catch (const data::AlreadyRunningError&) {
    return 2;
  } catch (const std::exception&) {
    return 3;
  }
}
