// Built for the windowing subsystem: there is no console and no standard
// error stream. Writing through the diagnostic channel must neither fail nor
// hang; the exit status tells the test that the lines were dropped quietly.
#include <windows.h>

#include "base/console.hpp"
#include "giris/giris.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  for (int i = 0; i < 100; ++i) giris::write_line("HATA: kripto duman testi çöktü: RuntimeError('x')");
  return base::has_stderr() ? 3 : 0;
}
