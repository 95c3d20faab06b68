/* Prints, as UTF-8, the message text of every visible dialog window with
 * the title given as the only argument, one dialog after another, and ends
 * 0; ends 1 when there is none. It only reads: the caller closes the box
 * the way a user would.
 *
 * A message box keeps its text in the static control 0xFFFF; a window
 * xdotool can find by its title, but the text of its controls lives inside
 * wine and only the window's own API hands it out. */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

static void print_utf8(const wchar_t *text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char *utf8 = (char *)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size);
  if (utf8 == NULL) return;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL);
  for (char *c = utf8; *c != '\0'; ++c) {
    if (*c != '\r') fputc(*c, stdout);
  }
  fputc('\n', stdout);
  HeapFree(GetProcessHeap(), 0, utf8);
}

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    fputs("usage: box_text TITLE\n", stderr);
    return 2;
  }
  /* Line ends as the box has them, without the C runtime's CR. */
  _setmode(_fileno(stdout), _O_BINARY);
  int found = 0;
  HWND window = NULL;
  while ((window = FindWindowExW(NULL, window, L"#32770", argv[1])) != NULL) {
    HWND text = GetDlgItem(window, 0xFFFF);
    if (!IsWindowVisible(window) || text == NULL) continue;
    wchar_t buffer[4096];
    GetWindowTextW(text, buffer, (int)(sizeof buffer / sizeof buffer[0]));
    print_utf8(buffer);
    found = 1;
  }
  fflush(stdout);
  return found ? 0 : 1;
}
