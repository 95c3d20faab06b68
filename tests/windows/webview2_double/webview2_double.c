/* A stand-in for WebView2Loader.dll and the runtime behind it, for tests
 * only. It is built from the SDK's own header through its C interface, so
 * every interface the plugin can reach has the real layout: each vtable
 * slot starts as a stub that notes "<interface>#<slot>" in the journal and
 * answers E_NOTIMPL, and the methods the plugin relies on are then filled in
 * with working ones.
 *
 * What a test controls, through the wv2d_* exports (in-process tests) or the
 * environment (a whole program run under wine):
 * - a creation step that fails with a chosen HRESULT (wv2d_fail);
 * - a script of events delivered once the page's first navigation has
 *   started (wv2d_script), each as a posted message, as the runtime
 *   delivers them through the thread's message loop;
 * - the PDF file that PrintToPdf writes (WV2D_PDF_FIXTURE), a file the
 *   journal is appended to (WV2D_JOURNAL) and one that keeps the document
 *   the page was opened on (WV2D_DOCUMENT);
 * - for a whole program: the failing step (WV2D_FAIL=<step>:<hex HRESULT>),
 *   the script (WV2D_SCRIPT), and an inbox folder (WV2D_INBOX) for events
 *   decided while the program runs: a file "next" that appears there holds
 *   script lines, delivered in order and the file removed (write it under
 *   another name and rename it, so that it is never read half written).
 * Every object it hands out is counted until its last reference goes, and
 * every handler the plugin gives it is released again; wv2d_live_objects
 * and wv2d_live_handlers answer what is left. */
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include "WebView2.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define WV2D_EXPORT __declspec(dllexport)

/* ---- journal ---------------------------------------------------------- */

static char *journal;
/* journal_size is what is allocated, journal_used the length of the text without its terminator.
   The buffer ends in a NUL after each added line, so wv2d_journal can hand it out as a plain C
   string. */
static size_t journal_size;
static size_t journal_used;

/* Formats one line, adds it to the journal in memory and, when WV2D_JOURNAL is set, appends it to
   that file. The file is opened and closed for each line, so a test can read it while the program
   still runs. */
static void note(const char *format, ...) {
  char line[4096];
  va_list args;
  int length;
  va_start(args, format);
  length = vsnprintf(line, sizeof(line) - 1, format, args);
  va_end(args);
  if (length < 0) return;
  /* vsnprintf answers the length the whole text would have had, so a long line is cut back to 4094
     bytes. The newline then takes index 4094 and the terminator index 4095, the last one in the
     buffer. */
  if ((size_t)length > sizeof(line) - 2) length = (int)sizeof(line) - 2;
  line[length++] = '\n';
  line[length] = '\0';
  if (journal_used + (size_t)length + 1 > journal_size) {
    /* The buffer starts at 65536 bytes and doubles until the line fits: with 65500 bytes used, a
       line of 100 needs 65601, so it grows to 131072. */
    size_t size = journal_size ? journal_size * 2 : 65536;
    char *grown;
    while (size < journal_used + (size_t)length + 1) size *= 2;
    grown = (char *)realloc(journal, size);
    /* A failed realloc leaves the old block valid, so the journal keeps its earlier lines. The new
       line is dropped, from the file as well. */
    if (!grown) return;
    journal = grown;
    journal_size = size;
  }
  /* The terminator is copied along but not counted in journal_used, so the next line starts by
     overwriting it. */
  memcpy(journal + journal_used, line, (size_t)length + 1);
  journal_used += (size_t)length;
  {
    char path[MAX_PATH];
    if (GetEnvironmentVariableA("WV2D_JOURNAL", path, sizeof(path)) > 0) {
      FILE *file = fopen(path, "ab");
      if (file) {
        fwrite(line, 1, (size_t)length, file);
        fclose(file);
      }
    }
  }
}

/* UTF-8 of a wide text, in a buffer of the caller. */
static const char *utf8(const wchar_t *text, char *out, int size) {
  if (!text) return "(null)";
  /* With -1 as the length the terminator is converted too. Text that does not fit the buffer fails
     as a whole and comes out empty rather than cut. */
  if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, NULL, NULL)) out[0] = '\0';
  return out;
}

/* The way back from utf8, in memory the caller frees. The first call measures the text with its
   terminator, the second converts. Text that cannot be converted gives an empty string; NULL means
   that memory ran out. */
static wchar_t *wide(const char *text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
  wchar_t *out = (wchar_t *)malloc(sizeof(wchar_t) * (size_t)(length > 0 ? length : 1));
  if (!out) return NULL;
  if (length <= 0 || !MultiByteToWideChar(CP_UTF8, 0, text, -1, out, length)) out[0] = L'\0';
  return out;
}

/* Strings handed out through a COM out parameter are freed by the receiver with CoTaskMemFree, so
   this copy must not come from malloc. */
static LPWSTR co_copy(const wchar_t *text) {
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  LPWSTR out = (LPWSTR)CoTaskMemAlloc(bytes);
  if (out) memcpy(out, text, bytes);
  return out;
}

/* ---- objects and their counts -------------------------------------------- */

typedef struct Obj Obj;
/* The common head of the objects here. It has to be the first member of WebView, Controller,
   Environment and Args, so that one address serves as the COM interface pointer, as an Obj and as
   the full struct. */
struct Obj {
  const void *vtbl; /* first, as a COM interface pointer's target */
  /* The interface name the stubs write in the journal. It points to a string literal and is not
     freed. */
  const char *kind;
  LONG refs;
  /* Gives up what the object owns, not the object's own memory, which obj_release frees
     afterwards. NULL for objects that own nothing. */
  void (*destroy)(Obj *self);
};

static LONG live_objects;
/* Counts holds, not distinct handlers: one handler registered for two events counts twice. */
static LONG live_handlers;

/* The count starts at 1, and that reference belongs to whoever creates the object, who must either
   pass it on or release it. */
static void obj_init(Obj *self, const void *vtbl, const char *kind, void (*destroy)(Obj *)) {
  self->vtbl = vtbl;
  self->kind = kind;
  self->refs = 1;
  self->destroy = destroy;
  InterlockedIncrement(&live_objects);
}

/* Set in the vtables by COMMON and also called directly on the double's own structs, which works
   because each begins with an Obj. */
static ULONG STDMETHODCALLTYPE obj_add_ref(void *self) { return (ULONG)InterlockedIncrement(&((Obj *)self)->refs); }

static ULONG STDMETHODCALLTYPE obj_release(void *self) {
  Obj *obj = (Obj *)self;
  LONG left = InterlockedDecrement(&obj->refs);
  if (left == 0) {
    /* destroy runs before the free, as it still reads the object's fields. It may release other
       objects and so run their destroy functions in turn, as a controller does with its web view. */
    if (obj->destroy) obj->destroy(obj);
    InterlockedDecrement(&live_objects);
    free(obj);
  } else if (left < 0) {
    note("over-release %s", obj->kind);
  }
  return (ULONG)left;
}

/* A handler of the plugin, held until the double lets it go; a last Release
 * that leaves references means the plugin holds on to one itself. */
static void hold_handler(IUnknown *handler) {
  if (!handler) return;
  /* Reference and count change together here and in drop_handler. Each hold needs exactly one
     drop, or wv2d_live_handlers no longer matches what the double holds. */
  IUnknown_AddRef(handler);
  InterlockedIncrement(&live_handlers);
}

static void drop_handler(IUnknown *handler) {
  if (!handler) return;
  IUnknown_Release(handler);
  InterlockedDecrement(&live_handlers);
}

/* ---- stubs ------------------------------------------------------------------ */

static HRESULT stub_hit(void *self, int slot) {
  /* The name comes from the common head and the slot from the stub. Asking the settings object for
     IsScriptEnabled, the first method after the three of IUnknown, is noted as "stub
     ICoreWebView2Settings#3". */
  note("stub %s#%d", self ? ((Obj *)self)->kind : "?", slot);
  return E_NOTIMPL;
}

/* Numbered from 1000 so that no slot number is written with a leading 0. */
#define STUB(n) \
  static HRESULT STDMETHODCALLTYPE stub_##n(void *self) { return stub_hit(self, n - 1000); }
/* Token pasting adds one digit per level: STUB100(10) makes STUB10(100) to STUB10(109), and
   STUB10(100) makes stub_1000 to stub_1009. So stub_1007 reports slot 7. */
#define STUB10(n) STUB(n##0) STUB(n##1) STUB(n##2) STUB(n##3) STUB(n##4) STUB(n##5) STUB(n##6) STUB(n##7) STUB(n##8) STUB(n##9)
#define STUB100(n) STUB10(n##0) STUB10(n##1) STUB10(n##2) STUB10(n##3) STUB10(n##4) STUB10(n##5) STUB10(n##6) STUB10(n##7) STUB10(n##8) STUB10(n##9)
/* Three hundred functions for slots 0 to 299. The REF100 list in stubs must name the same hundreds
   in the same order, or a stub would report another slot than the one it sits in. */
STUB100(10)
STUB100(11)
STUB100(12)
#define REF(n) (void *)stub_##n,
#define REF10(n) REF(n##0) REF(n##1) REF(n##2) REF(n##3) REF(n##4) REF(n##5) REF(n##6) REF(n##7) REF(n##8) REF(n##9)
#define REF100(n) REF10(n##0) REF10(n##1) REF10(n##2) REF10(n##3) REF10(n##4) REF10(n##5) REF10(n##6) REF10(n##7) REF10(n##8) REF10(n##9)
static void *const stubs[] = {REF100(10) REF100(11) REF100(12)};

/* Treats a vtable as an array of function pointers, which is what a C-style COM vtable is in
   memory. The second bound keeps the copy within the stubs there are; a table with more than 300
   slots would need another STUB100 and REF100. */
static void fill_stubs(void *vtbl, size_t size) {
  void **slots = (void **)vtbl;
  size_t count = size / sizeof(void *);
  size_t i;
  for (i = 0; i < count && i < sizeof(stubs) / sizeof(stubs[0]); ++i) slots[i] = stubs[i];
}

/* Writes through a void pointer, so that functions taking `void *self` fit slots with typed
   parameters. The compiler checks the member's name but not the function's signature, which has to
   be matched with the SDK header by hand. */
#define SET(vt, member, function) (*(void **)&(vt).member = (void *)(function))
/* Has to come before the SET lines of the same table, because fill_stubs overwrites every slot it
   reaches. */
#define COMMON(vt, qi)                 \
  do {                                 \
    fill_stubs(&(vt), sizeof(vt));     \
    SET(vt, QueryInterface, qi);       \
    SET(vt, AddRef, obj_add_ref);      \
    SET(vt, Release, obj_release);     \
  } while (0)

/* An object answering only IUnknown and the one interface it is made for. */
static HRESULT answer(void *self, REFIID riid, const IID *own, void **out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, own)) {
    *out = self;
    /* A pointer handed out by QueryInterface carries its own reference, which the caller releases. */
    obj_add_ref(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}

/* ---- control --------------------------------------------------------------- */

enum Step {
  STEP_ENVIRONMENT,           /* CreateCoreWebView2EnvironmentWithOptions answers */
  STEP_ENVIRONMENT_COMPLETED, /* its completion handler is given */
  STEP_CONTROLLER,            /* CreateCoreWebView2Controller(WithOptions) answers */
  STEP_CONTROLLER_COMPLETED,  /* its completion handler is given */
  STEP_WEBVIEW,               /* ICoreWebView2Controller::get_CoreWebView2 */
  STEP_NAVIGATE,              /* ICoreWebView2::Navigate */
  STEP_PRINT,                 /* ICoreWebView2_7::PrintToPdf answers */
  STEP_PRINT_COMPLETED,       /* its completion handler is given */
  STEP_COUNT
};
/* Indexed by enum Step, so both lists must keep the same order. These are the names wv2d_fail and
   WV2D_FAIL accept. */
static const char *const step_names[STEP_COUNT] = {"environment", "environment-completed", "controller",
                                                   "controller-completed", "webview", "navigate",
                                                   "print", "print-completed"};
/* S_OK is 0, so the zero-filled start state means that no step fails. */
static HRESULT failures[STEP_COUNT];
static BOOL close_at_controller;
/* A copy the double owns, replaced by wv2d_script and freed by wv2d_reset. NULL lets start_script
   look at WV2D_SCRIPT. */
static char *script; /* lines of "<event> <argument>" */

/* What wv2d_fail set for the step wins over the environment. Callers test the answer with FAILED,
   so a success code other than S_OK does not stop a step. */
static HRESULT failure_of(enum Step step) {
  char name[64], value[64];
  if (failures[step]) return failures[step];
  /* WV2D_FAIL=<step>:<hresult in hex>, for a whole program run. */
  if (GetEnvironmentVariableA("WV2D_FAIL", value, sizeof(value)) > 0) {
    /* For "print:80004005" the name is "print" and the value becomes 0x80004005, which is E_FAIL.
       The name has to match in full, so this does not fail "print-completed" as well. */
    char *colon = strchr(value, ':');
    if (colon) {
      size_t length = (size_t)(colon - value);
      if (length < sizeof(name)) {
        memcpy(name, value, length);
        name[length] = '\0';
        if (strcmp(name, step_names[step]) == 0) return (HRESULT)strtoul(colon + 1, NULL, 16);
      }
    }
  }
  return S_OK;
}

/* Answers 1 for a known step and 0 for an unknown name, so a misspelt step can be noticed. The
   failure applies to each later pass through that step until wv2d_reset; passing S_OK takes it
   back. */
WV2D_EXPORT int wv2d_fail(const char *step, long hr) {
  int i;
  for (i = 0; i < STEP_COUNT; ++i) {
    if (strcmp(step, step_names[i]) == 0) {
      failures[i] = (HRESULT)hr;
      return 1;
    }
  }
  return 0;
}

/* The window is closed (WM_CLOSE posted to it) right after the controller
 * was asked for, while its creation is still pending. */
WV2D_EXPORT void wv2d_close_at_controller(int on) { close_at_controller = on != 0; }

/* The script is read when the first navigation of a web view is delivered, so it has to be set
   before then. The lines are copied; NULL removes the script. */
WV2D_EXPORT void wv2d_script(const char *lines) {
  free(script);
  script = lines ? _strdup(lines) : NULL;
}

/* Points into the live buffer: the next noted line may move it and wv2d_reset empties it, so a
   caller that needs the text longer must copy it. */
WV2D_EXPORT const char *wv2d_journal(void) { return journal ? journal : ""; }
WV2D_EXPORT long wv2d_live_objects(void) { return live_objects; }
WV2D_EXPORT long wv2d_live_handlers(void) { return live_handlers; }

/* Clears what a test has set and empties the journal, keeping its memory for reuse. The live
   counts are left alone, since objects and handlers from before may still be held, and so are the
   delivery window and a running inbox. */
WV2D_EXPORT void wv2d_reset(void) {
  int i;
  for (i = 0; i < STEP_COUNT; ++i) failures[i] = S_OK;
  close_at_controller = FALSE;
  free(script);
  script = NULL;
  journal_used = 0;
  if (journal) journal[0] = '\0';
}

/* ---- the delivery window: asynchronous answers go through the thread's
 * message loop, as the runtime's do ---------------------------------------- */

#define WM_DELIVER (WM_APP + 1)
/* Work to be done from the message loop. The function takes over `data`: it releases the
   references stored there and frees the block. */
typedef void (*Delivery)(void *data);
/* Made by the first post_delivery and kept from then on; the inbox timer runs on it too. */
static HWND delivery_window;

#define INBOX_TIMER 1
static void poll_inbox(void);

static LRESULT CALLBACK delivery_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  /* The function travels in wparam and its data in lparam, both pointer-sized, so one message
     number serves every kind of answer. */
  if (message == WM_DELIVER) {
    ((Delivery)(void *)wparam)((void *)lparam);
    return 0;
  }
  if (message == WM_TIMER && wparam == INBOX_TIMER) {
    poll_inbox();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

/* Queues a call and returns at once, so the method that asked has returned before its handler is
   called. The window belongs to the thread that posts first; that thread must run a message loop,
   or no completion, event or inbox line arrives. */
static void post_delivery(Delivery delivery, void *data) {
  if (!delivery_window) {
    WNDCLASSW wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = delivery_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"Wv2dDelivery";
    RegisterClassW(&wc);
    /* HWND_MESSAGE makes a message-only window: it is not visible, is not found when top-level
       windows are listed and gets no broadcasts. */
    delivery_window = CreateWindowExW(0, L"Wv2dDelivery", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
  }
  PostMessageW(delivery_window, WM_DELIVER, (WPARAM)(void *)delivery, (LPARAM)data);
}

/* ---- forward declarations of the objects ---------------------------------- */

typedef struct Environment Environment;
typedef struct Controller Controller;
typedef struct WebView WebView;

enum Event {
  EV_NAVIGATION,
  EV_FRAME_NAVIGATION,
  EV_NAVIGATION_COMPLETED,
  EV_NEW_WINDOW,
  EV_EXTERNAL_URI,
  EV_MESSAGE,
  EV_DOWNLOAD,
  EV_PROCESS_FAILED,
  EV_COUNT
};
/* Indexed by enum Event, so the order must match. The names serve both as the first word of a
   script line and in the journal. */
static const char *const event_names[EV_COUNT] = {"navigation", "frame-navigation", "navigation-completed",
                                                  "new-window", "external-uri", "message", "download",
                                                  "process-failed"};
#define MAX_HANDLERS 8

/* Besides the controller's reference, queued deliveries and the inbox hold their own, so a web
   view can outlive its controller for a while. */
struct WebView {
  Obj base;
  Environment *environment;
  /* One row per event, where NULL marks a free slot. An entry has been through hold_handler and
     leaves through drop_handler, and its position is encoded in the registration token. */
  IUnknown *handlers[EV_COUNT][MAX_HANDLERS];
  /* Settings and profile are made when first asked for; the web view then keeps one reference to
     each until it is destroyed. */
  Obj *settings;
  Obj *profile;
  HWND parent;
  /* Set as soon as the first navigation is asked for, so that the script and the inbox start once
     per web view. */
  BOOL navigated;
  /* The last id given out. It is raised before use, so the first navigation gets 1, and page and
     frame navigations share the sequence. */
  UINT64 next_navigation;
};

/* Owns one reference to the web view and one to the environment, both released in
   controller_destroy. */
struct Controller {
  Obj base;
  Environment *environment;
  WebView *webview;
  HWND parent;
  /* Set by Close, so that a second Close does not go through the handlers again. */
  BOOL closed;
};

struct Environment {
  Obj base;
  wchar_t *user_data_folder;
};

/* One table per object type, shared by its instances and empty until set_up fills it. Later
   versions of a WebView2 interface extend the earlier ones, so the table of version 10 also serves
   callers that use an older one; the web view's version 18 table works the same way. */
static ICoreWebView2Environment10Vtbl environment_vt;
static ICoreWebView2ControllerVtbl controller_vt;
static ICoreWebView2ControllerOptionsVtbl controller_options_vt;
static ICoreWebView2_18Vtbl webview_vt;
static ICoreWebView2SettingsVtbl settings_vt;
static ICoreWebView2ProfileVtbl profile_vt;
static ICoreWebView2PrintSettingsVtbl print_settings_vt;
static ICoreWebView2NavigationStartingEventArgsVtbl navigation_args_vt;
static ICoreWebView2NavigationCompletedEventArgsVtbl completed_args_vt;
static ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_args_vt;
static ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl external_args_vt;
static ICoreWebView2WebMessageReceivedEventArgsVtbl message_args_vt;
static ICoreWebView2DownloadStartingEventArgsVtbl download_args_vt;
static ICoreWebView2ProcessFailedEventArgsVtbl failed_args_vt;

/* ---- simple property objects ------------------------------------------------ */

static HRESULT STDMETHODCALLTYPE settings_qi(void *self, REFIID riid, void **out) {
  return answer(self, riid, &IID_ICoreWebView2Settings, out);
}
/* The value goes to the journal and is not stored, so a test reads "settings.IsScriptEnabled=0"
   there. The getters are left as stubs and answer E_NOTIMPL. */
#define SETTING(name)                                                            \
  static HRESULT STDMETHODCALLTYPE settings_put_##name(void *self, BOOL value) { \
    (void)self;                                                                  \
    note("settings." #name "=%d", value ? 1 : 0);                                \
    return S_OK;                                                                 \
  }
SETTING(IsScriptEnabled)
SETTING(IsWebMessageEnabled)
SETTING(AreDefaultScriptDialogsEnabled)
SETTING(IsStatusBarEnabled)
SETTING(AreDevToolsEnabled)
SETTING(AreDefaultContextMenusEnabled)
SETTING(AreHostObjectsAllowed)
SETTING(IsZoomControlEnabled)
SETTING(IsBuiltInErrorPageEnabled)

static HRESULT STDMETHODCALLTYPE profile_qi(void *self, REFIID riid, void **out) {
  return answer(self, riid, &IID_ICoreWebView2Profile, out);
}
static HRESULT STDMETHODCALLTYPE profile_put_download_folder(void *self, LPCWSTR path) {
  char text[2048];
  (void)self;
  note("profile.DefaultDownloadFolderPath=%s", utf8(path, text, sizeof(text)));
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE controller_options_qi(void *self, REFIID riid, void **out) {
  return answer(self, riid, &IID_ICoreWebView2ControllerOptions, out);
}
/* The private mode asked for shows up in the journal alone; create_controller does not get to see
   it. */
static HRESULT STDMETHODCALLTYPE controller_options_put_private(void *self, BOOL value) {
  (void)self;
  note("controller-options.IsInPrivateModeEnabled=%d", value ? 1 : 0);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE print_settings_qi(void *self, REFIID riid, void **out) {
  return answer(self, riid, &IID_ICoreWebView2PrintSettings, out);
}
/* A fixed four decimals makes the text predictable for comparison: a width of 8.27 is noted as
   "print.PageWidth=8.2700". */
#define PRINT_DOUBLE(name)                                                         \
  static HRESULT STDMETHODCALLTYPE print_put_##name(void *self, double value) { \
    (void)self;                                                                    \
    note("print." #name "=%.4f", value);                                           \
    return S_OK;                                                                   \
  }
#define PRINT_BOOL(name)                                                         \
  static HRESULT STDMETHODCALLTYPE print_put_##name(void *self, BOOL value) { \
    (void)self;                                                                  \
    note("print." #name "=%d", value ? 1 : 0);                                   \
    return S_OK;                                                                 \
  }
PRINT_DOUBLE(ScaleFactor)
PRINT_DOUBLE(PageWidth)
PRINT_DOUBLE(PageHeight)
PRINT_DOUBLE(MarginTop)
PRINT_DOUBLE(MarginBottom)
PRINT_DOUBLE(MarginLeft)
PRINT_DOUBLE(MarginRight)
PRINT_BOOL(ShouldPrintBackgrounds)
PRINT_BOOL(ShouldPrintSelectionOnly)
PRINT_BOOL(ShouldPrintHeaderAndFooter)
static HRESULT STDMETHODCALLTYPE print_put_Orientation(void *self, COREWEBVIEW2_PRINT_ORIENTATION value) {
  (void)self;
  note("print.Orientation=%d", (int)value);
  return S_OK;
}

/* Makes an object with nothing to clean up: destroy is NULL, so whatever uses this must own no
   memory or references. The first reference goes to the caller; NULL means that memory ran out. */
static Obj *new_simple(size_t size, const void *vtbl, const char *kind) {
  Obj *obj = (Obj *)calloc(1, size);
  if (obj) obj_init(obj, vtbl, kind, NULL);
  return obj;
}

/* ---- event arguments --------------------------------------------------------- */

typedef struct Args {
  /* One struct serves the arguments of all the scripted events. The vtable given at creation
     decides which fields the plugin can reach, and the other slots stay stubs. */
  Obj base;
  /* The one interface besides IUnknown that args_qi answers for this object. */
  const IID *iid;
  wchar_t *text; /* the address, the message's JSON or the file */
  BOOL cancel;
  BOOL handled;
  BOOL new_window_set;
  /* Its meaning depends on the event: the navigation id for a starting navigation, 0 for success
     or 1 for failure when one completes, and the failure kind for a failed process. */
  int kind;
} Args;

static void args_destroy(Obj *self) { free(((Args *)self)->text); }

static HRESULT STDMETHODCALLTYPE args_qi(void *self, REFIID riid, void **out) {
  return answer(self, riid, ((Args *)self)->iid, out);
}
/* Hands out a new copy on each call, to be freed by the caller with CoTaskMemFree. Without a text
   the answer is an empty string, not NULL. */
static HRESULT STDMETHODCALLTYPE args_get_text(void *self, LPWSTR *out) {
  if (!out) return E_POINTER;
  *out = co_copy(((Args *)self)->text ? ((Args *)self)->text : L"");
  return *out ? S_OK : E_OUTOFMEMORY;
}
static HRESULT STDMETHODCALLTYPE args_get_cancel(void *self, BOOL *out) {
  if (!out) return E_POINTER;
  *out = ((Args *)self)->cancel;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_put_cancel(void *self, BOOL value) {
  ((Args *)self)->cancel = value;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_put_handled(void *self, BOOL value) {
  ((Args *)self)->handled = value;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_handled(void *self, BOOL *out) {
  if (!out) return E_POINTER;
  *out = ((Args *)self)->handled;
  return S_OK;
}
/* Remembers only whether a window was given, for the journal line in fire; no reference to it is
   taken. */
static HRESULT STDMETHODCALLTYPE args_put_new_window(void *self, ICoreWebView2 *window) {
  ((Args *)self)->new_window_set = window != NULL;
  return S_OK;
}
/* Serves IsUserInitiated and IsRedirected, so scripted events look as if the page had started them
   by itself and without a redirect. */
static HRESULT STDMETHODCALLTYPE args_get_flag(void *self, BOOL *out) {
  (void)self;
  if (!out) return E_POINTER;
  *out = FALSE;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_kind(void *self, COREWEBVIEW2_PROCESS_FAILED_KIND *out) {
  if (!out) return E_POINTER;
  *out = (COREWEBVIEW2_PROCESS_FAILED_KIND)((Args *)self)->kind;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_success(void *self, BOOL *out) {
  if (!out) return E_POINTER;
  *out = ((Args *)self)->kind == 0;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_navigation_id(void *self, UINT64 *out) {
  if (!out) return E_POINTER;
  *out = (UINT64)((Args *)self)->kind;
  return S_OK;
}

/* Copies the text, so the caller stays free to release its own. The first reference is the
   caller's, and args_destroy frees the copy with the last one. */
static Args *new_args(const void *vtbl, const IID *iid, const char *kind, const wchar_t *text) {
  Args *args = (Args *)calloc(1, sizeof(Args));
  if (!args) return NULL;
  obj_init(&args->base, vtbl, kind, args_destroy);
  args->iid = iid;
  if (text) args->text = _wcsdup(text);
  return args;
}

/* ---- the web view ------------------------------------------------------------ */

static void webview_destroy(Obj *self) {
  WebView *webview = (WebView *)self;
  int e, i;
  for (e = 0; e < EV_COUNT; ++e) {
    for (i = 0; i < MAX_HANDLERS; ++i) {
      if (webview->handlers[e][i]) drop_handler(webview->handlers[e][i]);
      webview->handlers[e][i] = NULL;
    }
  }
  if (webview->settings) obj_release(webview->settings);
  if (webview->profile) obj_release(webview->profile);
  if (webview->environment) obj_release(webview->environment);
}

/* Each listed version is answered with the same pointer, since webview_vt is laid out for version
   18 and the earlier interfaces are the first part of it. A version past 18 gets E_NOINTERFACE, as
   from an older runtime. */
static HRESULT STDMETHODCALLTYPE webview_qi(void *self, REFIID riid, void **out) {
  static const IID *const versions[] = {
      &IID_IUnknown,         &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
      &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,
      &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11,
      &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
      &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18};
  size_t i;
  if (!out) return E_POINTER;
  for (i = 0; i < sizeof(versions) / sizeof(versions[0]); ++i) {
    if (IsEqualIID(riid, versions[i])) {
      *out = self;
      obj_add_ref(self);
      return S_OK;
    }
  }
  *out = NULL;
  return E_NOINTERFACE;
}

static HRESULT STDMETHODCALLTYPE webview_get_settings(void *self, ICoreWebView2Settings **out) {
  WebView *webview = (WebView *)self;
  if (!out) return E_POINTER;
  /* Made once and kept, so repeated calls give the same object. Its first reference stays with the
     web view; the one added below is the caller's. */
  if (!webview->settings) webview->settings = new_simple(sizeof(Obj), &settings_vt, "ICoreWebView2Settings");
  obj_add_ref(webview->settings);
  *out = (ICoreWebView2Settings *)webview->settings;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE webview_get_profile(void *self, ICoreWebView2Profile **out) {
  WebView *webview = (WebView *)self;
  if (!out) return E_POINTER;
  if (!webview->profile) webview->profile = new_simple(sizeof(Obj), &profile_vt, "ICoreWebView2Profile");
  obj_add_ref(webview->profile);
  *out = (ICoreWebView2Profile *)webview->profile;
  return S_OK;
}

/* Puts the handler in the first free slot of its event. Slots are reused after a removal, so a
   token is only meaningful while its handler is registered. */
static HRESULT add_handler(WebView *webview, enum Event event, IUnknown *handler, EventRegistrationToken *token) {
  int i;
  if (!handler || !token) return E_POINTER;
  for (i = 0; i < MAX_HANDLERS; ++i) {
    if (!webview->handlers[event][i]) {
      hold_handler(handler);
      webview->handlers[event][i] = handler;
      /* Event and slot in one number: a new-window handler (event 3) in slot 2 gets 3 * 8 + 2 =
         26. The first navigation handler gets 0, so 0 is a valid token here. */
      token->value = (INT64)(event * MAX_HANDLERS + i);
      note("add %s", event_names[event]);
      return S_OK;
    }
  }
  /* A ninth handler for one event is refused, as MAX_HANDLERS slots are all there are. */
  return E_OUTOFMEMORY;
}

static HRESULT remove_handler(WebView *webview, enum Event event, EventRegistrationToken token) {
  /* Undoes the token's sum. Token 26 gives slot 2 for new-window, but 26 - 40 = -14 for message,
     so a token used with the wrong event is refused instead of removing another handler. */
  INT64 i = token.value - (INT64)event * MAX_HANDLERS;
  if (i < 0 || i >= MAX_HANDLERS || !webview->handlers[event][i]) return E_INVALIDARG;
  drop_handler(webview->handlers[event][i]);
  webview->handlers[event][i] = NULL;
  return S_OK;
}

/* Makes the add and remove methods of one event. The handler comes in as IUnknown because each
   event has a handler interface of its own, while the double needs no more than its reference
   count and its Invoke slot. */
#define EVENT_FUNCTIONS(name, event)                                                                           \
  static HRESULT STDMETHODCALLTYPE webview_add_##name(void *self, IUnknown *handler, EventRegistrationToken *t) { \
    return add_handler((WebView *)self, event, handler, t);                                                    \
  }                                                                                                            \
  static HRESULT STDMETHODCALLTYPE webview_remove_##name(void *self, EventRegistrationToken t) {             \
    return remove_handler((WebView *)self, event, t);                                                          \
  }
EVENT_FUNCTIONS(navigation, EV_NAVIGATION)
EVENT_FUNCTIONS(frame_navigation, EV_FRAME_NAVIGATION)
EVENT_FUNCTIONS(navigation_completed, EV_NAVIGATION_COMPLETED)
EVENT_FUNCTIONS(new_window, EV_NEW_WINDOW)
EVENT_FUNCTIONS(external_uri, EV_EXTERNAL_URI)
EVENT_FUNCTIONS(message, EV_MESSAGE)
EVENT_FUNCTIONS(download, EV_DOWNLOAD)
EVENT_FUNCTIONS(process_failed, EV_PROCESS_FAILED)

/* Calls every handler of `event` with `args`: all the handler interfaces
 * of the SDK share Invoke(This, sender, args) after IUnknown. */
typedef HRESULT(STDMETHODCALLTYPE *InvokeFn)(void *handler, void *sender, void *args);
static void invoke(WebView *webview, enum Event event, void *args) {
  int i;
  /* A handler may close the controller and release the last outside reference; this one keeps the
     web view and its handler table alive until the loop is over. */
  obj_add_ref(webview);
  for (i = 0; i < MAX_HANDLERS; ++i) {
    /* Read anew at each step, so handlers that a callback removes, or that controller_close clears
       meanwhile, are not called any more. */
    IUnknown *handler = webview->handlers[event][i];
    if (handler) {
      /* Slots 0 to 2 of the handler's vtable are QueryInterface, AddRef and Release, so Invoke is
         slot 3. */
      InvokeFn call = *(InvokeFn *)((void **)handler->lpVtbl + 3);
      call(handler, webview, args);
    }
  }
  obj_release(webview);
}

/* Builds the arguments for one event, calls its handlers at once and notes what they decided.
   Callers reach this from a delivery or the inbox timer, so the plugin sees events come from its
   message loop. */
static void fire(WebView *webview, enum Event event, const char *argument) {
  wchar_t *text = wide(argument ? argument : "");
  char shown[4096];
  Args *args = NULL;
  switch (event) {
    case EV_NAVIGATION:
    case EV_FRAME_NAVIGATION:
      args = new_args(&navigation_args_vt, &IID_ICoreWebView2NavigationStartingEventArgs,
                      "ICoreWebView2NavigationStartingEventArgs", text);
      /* The raised counter becomes the id that args_get_navigation_id answers. */
      if (args) args->kind = (int)++webview->next_navigation;
      break;
    case EV_NAVIGATION_COMPLETED:
      args = new_args(&completed_args_vt, &IID_ICoreWebView2NavigationCompletedEventArgs,
                      "ICoreWebView2NavigationCompletedEventArgs", text);
      /* Only the exact word "failed" makes IsSuccess FALSE; another argument, or none, is a
         success. */
      if (args) args->kind = argument && strcmp(argument, "failed") == 0 ? 1 : 0;
      break;
    case EV_NEW_WINDOW:
      args = new_args(&new_window_args_vt, &IID_ICoreWebView2NewWindowRequestedEventArgs,
                      "ICoreWebView2NewWindowRequestedEventArgs", text);
      break;
    case EV_EXTERNAL_URI:
      args = new_args(&external_args_vt, &IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs,
                      "ICoreWebView2LaunchingExternalUriSchemeEventArgs", text);
      break;
    case EV_MESSAGE:
      args = new_args(&message_args_vt, &IID_ICoreWebView2WebMessageReceivedEventArgs,
                      "ICoreWebView2WebMessageReceivedEventArgs", text);
      break;
    case EV_DOWNLOAD:
      args = new_args(&download_args_vt, &IID_ICoreWebView2DownloadStartingEventArgs,
                      "ICoreWebView2DownloadStartingEventArgs", text);
      break;
    case EV_PROCESS_FAILED:
      args = new_args(&failed_args_vt, &IID_ICoreWebView2ProcessFailedEventArgs,
                      "ICoreWebView2ProcessFailedEventArgs", text);
      /* The script gives the kind as a number: "process-failed 1" answers 1. Text that is not a
         number counts as 0. */
      if (args) args->kind = argument ? atoi(argument) : 0;
      break;
    default:
      break;
  }
  free(text);
  if (!args) return;
  invoke(webview, event, args);
  /* Noted after the handlers have returned, so the line shows their decision: a cancelled download
     of a.pdf reads "event download a.pdf cancel=1 handled=0 new-window=0". Whatever the handlers
     note themselves comes before it. */
  note("event %s %s cancel=%d handled=%d new-window=%d", event_names[event], utf8(args->text, shown, sizeof(shown)),
       args->cancel ? 1 : 0, args->handled ? 1 : 0, args->new_window_set ? 1 : 0);
  /* Gives up the creator's reference. Arguments that a handler kept a reference to live on and
     still count in wv2d_live_objects. */
  obj_release(args);
}

/* The script: one event per line, each delivered on its own. "close"
 * closes the window. */
typedef struct Scripted {
  /* An own reference, released by deliver_scripted, so that the web view still exists when its
     turn comes. */
  WebView *webview;
  HWND parent;
  char line[4096];
} Scripted;

/* Carries out one line for both the script and the inbox, then releases the web view and frees the
   step. */
static void deliver_scripted(void *data) {
  Scripted *step = (Scripted *)data;
  /* Splits at the first space only, so the argument may hold spaces itself, as the JSON of a
     message often does. */
  char *space = strchr(step->line, ' ');
  const char *argument = space ? space + 1 : "";
  int e;
  if (space) *space = '\0';
  if (strcmp(step->line, "close") == 0) {
    /* Posted, so the window handles the close in a later turn of the loop and not inside this
       delivery. By now the window may already be gone, hence the check. */
    if (IsWindow(step->parent)) PostMessageW(step->parent, WM_CLOSE, 0, 0);
  } else {
    for (e = 0; e < EV_COUNT; ++e) {
      /* A name that matches no event fires nothing and leaves no line in the journal. */
      if (strcmp(step->line, event_names[e]) == 0) fire(step->webview, (enum Event)e, argument);
    }
  }
  obj_release(step->webview);
  free(step);
}

/* Cuts the script into lines and posts each as its own message. They reach the plugin in the order
   written, with the loop free to handle other messages in between. */
static void start_script(WebView *webview, HWND parent) {
  char *lines = script;
  char from_environment[8192];
  /* A script set with wv2d_script has priority; the environment is read only without one. */
  if (!lines && GetEnvironmentVariableA("WV2D_SCRIPT", from_environment, sizeof(from_environment)) > 0) {
    lines = from_environment;
  }
  while (lines && *lines) {
    char *end = strchr(lines, '\n');
    size_t length = end ? (size_t)(end - lines) : strlen(lines);
    Scripted *step = (Scripted *)calloc(1, sizeof(Scripted));
    /* The line must leave room for its terminator, which the zeroed block provides, so a line of
       4096 bytes or more is skipped and the ones after it still run. */
    if (step && length < sizeof(step->line)) {
      memcpy(step->line, lines, length);
      obj_add_ref(webview);
      step->webview = webview;
      step->parent = parent;
      post_delivery(deliver_scripted, step);
    } else {
      free(step);
    }
    lines = end ? end + 1 : NULL;
  }
}

/* The inbox (WV2D_INBOX): looked at ten times a second on the thread's
 * message loop, for as long as the window lives. It holds a reference to
 * the web view until then. */
static WebView *inbox_webview;
/* Full path of the "next" file, built once by start_inbox. There is one inbox at a time for the
   whole process. */
static wchar_t inbox_file[MAX_PATH * 2];

/* Ends the polling and gives back the inbox's reference. A second call does nothing, which both
   the close line and the check for a dead window rely on. */
static void stop_inbox(void) {
  if (!inbox_webview) return;
  KillTimer(delivery_window, INBOX_TIMER);
  obj_release(inbox_webview);
  inbox_webview = NULL;
}

static void poll_inbox(void) {
  FILE *file;
  char text[8192];
  size_t length;
  char *lines;
  if (!inbox_webview) return;
  /* Once the window is gone the reference must be released here, or the web view would go on
     counting as a live object. */
  if (!IsWindow(inbox_webview->parent)) {
    stop_inbox();
    return;
  }
  file = _wfopen(inbox_file, L"rb");
  /* No file is the usual case between two steps of a test; the next tick looks again. */
  if (!file) return;
  /* One file is read up to 8191 bytes, which leaves room for the terminator. */
  length = fread(text, 1, sizeof(text) - 1, file);
  fclose(file);
  /* Removed before its lines are carried out: a handler may run a message loop of its own, and a
     timer tick there would otherwise find the same file again. Its absence also tells the test
     that the file was taken. */
  DeleteFileW(inbox_file);
  text[length] = '\0';
  note("inbox %u bytes", (unsigned)length);
  /* inbox_webview becomes NULL once a "close" line is reached, which ends the loop and leaves the
     lines after it undone. */
  for (lines = text; inbox_webview && *lines;) {
    char *end = strchr(lines, '\n');
    size_t size = end ? (size_t)(end - lines) : strlen(lines);
    Scripted *step = (Scripted *)calloc(1, sizeof(Scripted));
    /* Takes off the carriage return of a line ended in CRLF, which would otherwise become part of
       the event name or its argument. */
    if (size > 0 && lines[size - 1] == '\r') --size;
    if (step && size > 0 && size < sizeof(step->line)) {
      memcpy(step->line, lines, size);
      obj_add_ref(inbox_webview);
      step->webview = inbox_webview;
      step->parent = inbox_webview->parent;
      /* Stopped before the close is carried out, so nothing more is read from the inbox after it.
         The step took its own reference just above, so the web view outlasts the one that
         stop_inbox releases. */
      if (strcmp(step->line, "close") == 0) stop_inbox();
      /* Called directly, not posted as the script's lines are, so the lines of one file are
         carried out within a single timer tick. */
      deliver_scripted(step);
    } else {
      free(step);
    }
    lines = end ? end + 1 : lines + size;
  }
}

static void start_inbox(WebView *webview) {
  wchar_t folder[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"WV2D_INBOX", folder, MAX_PATH);
  /* A length of MAX_PATH or more means the folder name did not fit. If another web view already
     has the inbox it keeps it, and this one goes without. */
  if (length == 0 || length >= MAX_PATH || inbox_webview || !delivery_window) return;
  /* Writes at most one element less than the buffer holds; the buffer is static and starts zeroed,
     so a terminator remains at its end. */
  _snwprintf(inbox_file, sizeof(inbox_file) / sizeof(inbox_file[0]) - 1, L"%ls\\next", folder);
  obj_add_ref(webview);
  inbox_webview = webview;
  /* Every 100 ms, through delivery_proc on the thread that owns the delivery window. */
  SetTimer(delivery_window, INBOX_TIMER, 100, NULL);
}

typedef struct Navigation {
  /* The navigation owns a reference to the web view and its copy of the address, both given up
     when it is delivered. */
  WebView *webview;
  wchar_t *uri;
  BOOL first;
} Navigation;

/* Fires the start and the completion of a navigation in one turn of the loop. After a web view's
   first navigation it also starts the script and the inbox, so their events come after these two. */
static void deliver_navigation(void *data) {
  Navigation *navigation = (Navigation *)data;
  char text[4096];
  fire(navigation->webview, EV_NAVIGATION, utf8(navigation->uri, text, sizeof(text)));
  fire(navigation->webview, EV_NAVIGATION_COMPLETED, "ok");
  if (navigation->first) {
    start_script(navigation->webview, navigation->webview->parent);
    start_inbox(navigation->webview);
  }
  obj_release(navigation->webview);
  free(navigation->uri);
  free(navigation);
}

static HRESULT navigate_to(WebView *webview, const wchar_t *uri) {
  Navigation *navigation = (Navigation *)calloc(1, sizeof(Navigation));
  if (!navigation) return E_OUTOFMEMORY;
  navigation->uri = _wcsdup(uri);
  /* Decided when the navigation is asked for, not when it is delivered: if two are queued before
     the loop runs, only the first one starts the script. */
  navigation->first = !webview->navigated;
  webview->navigated = TRUE;
  obj_add_ref(webview);
  navigation->webview = webview;
  /* The handlers run from the message loop, so Navigate returns to the plugin before
     NavigationStarting is fired. */
  post_delivery(deliver_navigation, navigation);
  return S_OK;
}

/* A document opened from a file is kept in the file WV2D_DOCUMENT names, for
 * the test to read what the engine would have been given. */
static void keep_document(const wchar_t *uri) {
  char kept[MAX_PATH], address[4096], path[4096];
  size_t from = 8, to = 0;
  wchar_t *source, *target;
  /* The prefix is 8 characters long, which is also why `from` starts at 8. Other addresses name no
     local file and are left alone. */
  if (!uri || wcsncmp(uri, L"file:///", 8) != 0) return;
  if (GetEnvironmentVariableA("WV2D_DOCUMENT", kept, sizeof(kept)) == 0) return;
  utf8(uri, address, sizeof(address));
  /* Percent escapes are UTF-8 bytes; slashes become the system's. */
  while (address[from] && to + 1 < sizeof(path)) {
    if (address[from] == '%' && address[from + 1] && address[from + 2]) {
      /* Turns "C:/a%20b.html" into "C:\\a b.html": the two hex digits become one byte. A character
         beyond ASCII is spread over several escapes, and its bytes join up again when wide reads
         the path as UTF-8. */
      char hex[3] = {address[from + 1], address[from + 2], 0};
      path[to++] = (char)strtol(hex, NULL, 16);
      from += 3;
    } else {
      path[to++] = address[from] == '/' ? '\\' : address[from];
      ++from;
    }
  }
  path[to] = '\0';
  source = wide(path);
  target = wide(kept);
  /* FALSE lets the copy replace a document kept earlier. A failure only leaves a line in the
     journal and does not stop the navigation. */
  if (source && target && !CopyFileW(source, target, FALSE)) note("document not kept: %lu", GetLastError());
  free(source);
  free(target);
}

static HRESULT STDMETHODCALLTYPE webview_navigate(void *self, LPCWSTR uri) {
  char text[4096];
  HRESULT hr = failure_of(STEP_NAVIGATE);
  /* Noted before the failure is returned, so a test sees that the call was made even when it was
     told to fail. */
  note("navigate %s", utf8(uri, text, sizeof(text)));
  if (FAILED(hr)) return hr;
  /* Copied before Navigate returns, so a temporary page the plugin deletes later has been kept by
     then. A failed navigation keeps nothing. */
  keep_document(uri);
  return navigate_to((WebView *)self, uri ? uri : L"");
}

/* A document given as text: kept in the file WV2D_DOCUMENT names, for the
 * test to read what the engine would have been given. */
static HRESULT STDMETHODCALLTYPE webview_navigate_to_string(void *self, LPCWSTR html) {
  char path[MAX_PATH];
  note("navigate-to-string %u characters", html ? (unsigned)wcslen(html) : 0u);
  if (html && GetEnvironmentVariableA("WV2D_DOCUMENT", path, sizeof(path)) > 0) {
    /* This size counts the terminator, so the write below takes one byte less and the file holds
       the plain UTF-8 text. */
    int size = WideCharToMultiByte(CP_UTF8, 0, html, -1, NULL, 0, NULL, NULL);
    char *bytes = (char *)malloc((size_t)(size > 0 ? size : 1));
    FILE *file = fopen(path, "wb");
    if (bytes && file && size > 0 && WideCharToMultiByte(CP_UTF8, 0, html, -1, bytes, size, NULL, NULL)) {
      fwrite(bytes, 1, (size_t)size - 1, file);
    }
    if (file) fclose(file);
    free(bytes);
  }
  /* The events name about:blank, as the text has no address of its own. The "navigate" failure
     step is not looked at on this path. */
  return navigate_to((WebView *)self, L"about:blank");
}

/* Messages to the page go to the journal and no further; an answer from the page has to come from
   a "message" line in the script or inbox. */
static HRESULT STDMETHODCALLTYPE webview_post_json(void *self, LPCWSTR json) {
  char text[8192];
  (void)self;
  note("post %s", utf8(json, text, sizeof(text)));
  return S_OK;
}

/* What one print needs until it is delivered: a reference to the web view, a hold on the handler
   and a copy of the path, all given up in deliver_print. */
typedef struct Printing {
  WebView *webview;
  ICoreWebView2PrintToPdfCompletedHandler *handler;
  wchar_t *path;
} Printing;

/* Writes the fixture PDF (WV2D_PDF_FIXTURE) into the file asked for. */
static void deliver_print(void *data) {
  Printing *printing = (Printing *)data;
  char fixture[MAX_PATH];
  HRESULT hr = failure_of(STEP_PRINT_COMPLETED);
  BOOL ok = FALSE;
  if (SUCCEEDED(hr)) {
    if (GetEnvironmentVariableA("WV2D_PDF_FIXTURE", fixture, sizeof(fixture)) > 0) {
      wchar_t *from = wide(fixture);
      /* An existing file is replaced. If the copy fails, the handler gets a success HRESULT with
         ok FALSE, a different case from the failing "print-completed" step, where hr itself is the
         failure. */
      ok = from && CopyFileW(from, printing->path, FALSE);
      free(from);
    } else {
      FILE *file = _wfopen(printing->path, L"wb");
      if (file) {
        /* Without a fixture the file gets only a PDF header and end marker, enough to tell that
           something was written. fputs does no formatting, so both percent signs before EOF reach
           the file. */
        fputs("%PDF-1.4\n%%EOF\n", file);
        fclose(file);
        ok = TRUE;
      }
    }
  }
  /* The file is written and closed before this call, so the handler can open or move it straight
     away. */
  printing->handler->lpVtbl->Invoke(printing->handler, hr, ok);
  /* Comes after whatever the handler itself caused to be noted, since Invoke has already returned. */
  note("print-completed hr=0x%08lX ok=%d", (unsigned long)hr, ok ? 1 : 0);
  drop_handler((IUnknown *)printing->handler);
  obj_release(printing->webview);
  free(printing->path);
  free(printing);
}

/* Starts a print and answers at once; the file and the completion follow from deliver_print. A
   failure set for "print" means the handler is not called at all, one set for "print-completed"
   reaches it as hr. */
static HRESULT STDMETHODCALLTYPE webview_print_to_pdf(void *self, LPCWSTR path,
                                                      ICoreWebView2PrintSettings *settings,
                                                      ICoreWebView2PrintToPdfCompletedHandler *handler) {
  char text[2048];
  HRESULT hr = failure_of(STEP_PRINT);
  Printing *printing;
  note("print-to-pdf %s settings=%d", utf8(path, text, sizeof(text)), settings ? 1 : 0);
  if (FAILED(hr)) return hr;
  if (!path || !handler) return E_POINTER;
  printing = (Printing *)calloc(1, sizeof(Printing));
  if (!printing) return E_OUTOFMEMORY;
  /* The web view and the handler are both held until the delivery, so the plugin may release its
     own references while the print is pending. */
  obj_add_ref(self);
  printing->webview = (WebView *)self;
  hold_handler((IUnknown *)handler);
  printing->handler = handler;
  printing->path = _wcsdup(path);
  post_delivery(deliver_print, printing);
  return S_OK;
}

/* ---- the controller -------------------------------------------------------------- */

static void controller_destroy(Obj *self) {
  Controller *controller = (Controller *)self;
  if (controller->webview) obj_release(controller->webview);
  if (controller->environment) obj_release(controller->environment);
}

static HRESULT STDMETHODCALLTYPE controller_qi(void *self, REFIID riid, void **out) {
  return answer(self, riid, &IID_ICoreWebView2Controller, out);
}

static HRESULT STDMETHODCALLTYPE controller_get_webview(void *self, ICoreWebView2 **out) {
  Controller *controller = (Controller *)self;
  HRESULT hr = failure_of(STEP_WEBVIEW);
  if (!out) return E_POINTER;
  *out = NULL;
  if (FAILED(hr)) return hr;
  if (!controller->webview) return E_UNEXPECTED;
  obj_add_ref(controller->webview);
  *out = (ICoreWebView2 *)controller->webview;
  return S_OK;
}

/* The rectangle comes by value, as the SDK declares it, and is noted as left, top, right, bottom. */
static HRESULT STDMETHODCALLTYPE controller_put_bounds(void *self, RECT bounds) {
  (void)self;
  note("bounds %ld %ld %ld %ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE controller_put_visible(void *self, BOOL visible) {
  (void)self;
  note("visible %d", visible ? 1 : 0);
  return S_OK;
}

/* Drops the handlers without destroying anything. Handlers often hold references back to the
   plugin's own objects, so letting go of them here breaks such cycles. Deliveries still queued run
   later but find no handler to call. */
static HRESULT STDMETHODCALLTYPE controller_close(void *self) {
  Controller *controller = (Controller *)self;
  note("controller-close");
  if (!controller->closed && controller->webview) {
    /* The web view's events stop with the controller. */
    WebView *webview = controller->webview;
    int e, i;
    for (e = 0; e < EV_COUNT; ++e) {
      for (i = 0; i < MAX_HANDLERS; ++i) {
        if (webview->handlers[e][i]) drop_handler(webview->handlers[e][i]);
        webview->handlers[e][i] = NULL;
      }
    }
  }
  controller->closed = TRUE;
  return S_OK;
}

/* ---- the environment ---------------------------------------------------------------- */

static void environment_destroy(Obj *self) { free(((Environment *)self)->user_data_folder); }

static HRESULT STDMETHODCALLTYPE environment_qi(void *self, REFIID riid, void **out) {
  /* The same pointer serves all these versions, because environment_vt has the layout of version
     10 and the earlier ones are its first part. */
  static const IID *const versions[] = {
      &IID_IUnknown,
      &IID_ICoreWebView2Environment,
      &IID_ICoreWebView2Environment2,
      &IID_ICoreWebView2Environment3,
      &IID_ICoreWebView2Environment4,
      &IID_ICoreWebView2Environment5,
      &IID_ICoreWebView2Environment6,
      &IID_ICoreWebView2Environment7,
      &IID_ICoreWebView2Environment8,
      &IID_ICoreWebView2Environment9,
      &IID_ICoreWebView2Environment10};
  size_t i;
  if (!out) return E_POINTER;
  for (i = 0; i < sizeof(versions) / sizeof(versions[0]); ++i) {
    if (IsEqualIID(riid, versions[i])) {
      *out = self;
      obj_add_ref(self);
      return S_OK;
    }
  }
  *out = NULL;
  return E_NOINTERFACE;
}

/* Keeps the environment and the handler alive until deliver_controller runs; the window is only a
   handle and is not held. */
typedef struct ControllerCreation {
  Environment *environment;
  HWND parent;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler;
} ControllerCreation;

/* Makes the controller together with its web view and hands it to the plugin. The window is not
   checked again here, so one closed while the creation was pending still gets its controller, a
   case the plugin has to cope with. */
static void deliver_controller(void *data) {
  ControllerCreation *creation = (ControllerCreation *)data;
  HRESULT hr = failure_of(STEP_CONTROLLER_COMPLETED);
  Controller *controller = NULL;
  if (SUCCEEDED(hr)) {
    controller = (Controller *)calloc(1, sizeof(Controller));
    WebView *webview = (WebView *)calloc(1, sizeof(WebView));
    if (!controller || !webview) {
      /* One of the two may have been allocated; neither has been through obj_init yet, so a plain
         free is right and no count changes. */
      free(controller);
      free(webview);
      controller = NULL;
      hr = E_OUTOFMEMORY;
    } else {
      obj_init(&controller->base, &controller_vt, "ICoreWebView2Controller", controller_destroy);
      obj_init(&webview->base, &webview_vt, "ICoreWebView2_18", webview_destroy);
      /* Web view and controller each take a reference of their own, as each releases the
         environment in its destroy function. */
      obj_add_ref(creation->environment);
      webview->environment = creation->environment;
      obj_add_ref(creation->environment);
      controller->environment = creation->environment;
      /* The web view's first reference passes to the controller, so no further one is added. */
      controller->webview = webview;
      controller->parent = creation->parent;
      webview->parent = creation->parent;
    }
  }
  note("controller-completed hr=0x%08lX", (unsigned long)hr);
  /* After a failure the controller is NULL and hr says why. */
  creation->handler->lpVtbl->Invoke(creation->handler, hr, (ICoreWebView2Controller *)controller);
  /* Gives up the creator's reference: the controller lives on only if the handler took one, and is
     destroyed with its web view otherwise. */
  if (controller) obj_release(controller);
  drop_handler((IUnknown *)creation->handler);
  obj_release(creation->environment);
  free(creation);
}

/* Shared by both ways to create a controller. A failure here is returned directly and the handler
   is not called; later ones reach it through deliver_controller. */
static HRESULT create_controller(Environment *environment, HWND parent,
                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler) {
  HRESULT hr = failure_of(STEP_CONTROLLER);
  ControllerCreation *creation;
  note("create-controller parent=%p", (void *)parent);
  if (FAILED(hr)) return hr;
  if (!handler) return E_POINTER;
  /* Checked at the call, so a window that is already gone is refused immediately. */
  if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  creation = (ControllerCreation *)calloc(1, sizeof(ControllerCreation));
  if (!creation) return E_OUTOFMEMORY;
  obj_add_ref(environment);
  creation->environment = environment;
  creation->parent = parent;
  hold_handler((IUnknown *)handler);
  creation->handler = handler;
  /* Posted ahead of the completion, so when one thread owns both windows its loop handles the
     close first and the controller arrives afterwards. */
  if (close_at_controller) PostMessageW(parent, WM_CLOSE, 0, 0);
  post_delivery(deliver_controller, creation);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE environment_create_controller(
    void *self, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler) {
  return create_controller((Environment *)self, parent, handler);
}

/* The options object's first reference goes to the caller. Nothing here ties it to the
   environment, which is why self is unused. */
static HRESULT STDMETHODCALLTYPE environment_create_controller_options(void *self,
                                                                       ICoreWebView2ControllerOptions **out) {
  (void)self;
  if (!out) return E_POINTER;
  *out = (ICoreWebView2ControllerOptions *)new_simple(sizeof(Obj), &controller_options_vt,
                                                      "ICoreWebView2ControllerOptions");
  return *out ? S_OK : E_OUTOFMEMORY;
}

static HRESULT STDMETHODCALLTYPE environment_create_controller_with_options(
    void *self, HWND parent, ICoreWebView2ControllerOptions *options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler) {
  (void)options;
  return create_controller((Environment *)self, parent, handler);
}

static HRESULT STDMETHODCALLTYPE environment_create_print_settings(void *self, ICoreWebView2PrintSettings **out) {
  (void)self;
  if (!out) return E_POINTER;
  *out = (ICoreWebView2PrintSettings *)new_simple(sizeof(Obj), &print_settings_vt, "ICoreWebView2PrintSettings");
  return *out ? S_OK : E_OUTOFMEMORY;
}

/* ---- set-up of the vtables ------------------------------------------------------------ */

static void set_up(void) {
  /* The tables are filled once, by the first environment creation. The other objects are reached
     through that environment, so none is used with an empty table. */
  static BOOL done;
  if (done) return;
  done = TRUE;

  COMMON(environment_vt, environment_qi);
  SET(environment_vt, CreateCoreWebView2Controller, environment_create_controller);
  SET(environment_vt, CreatePrintSettings, environment_create_print_settings);
  SET(environment_vt, CreateCoreWebView2ControllerOptions, environment_create_controller_options);
  SET(environment_vt, CreateCoreWebView2ControllerWithOptions, environment_create_controller_with_options);

  COMMON(controller_vt, controller_qi);
  SET(controller_vt, get_CoreWebView2, controller_get_webview);
  SET(controller_vt, put_Bounds, controller_put_bounds);
  SET(controller_vt, put_IsVisible, controller_put_visible);
  SET(controller_vt, Close, controller_close);

  COMMON(controller_options_vt, controller_options_qi);
  SET(controller_options_vt, put_IsInPrivateModeEnabled, controller_options_put_private);

  /* A web view method the plugin starts to use needs a function above and a SET line here; until
     then the journal shows a "stub ICoreWebView2_18#" line with its slot, and the call fails with
     E_NOTIMPL. */
  COMMON(webview_vt, webview_qi);
  SET(webview_vt, get_Settings, webview_get_settings);
  SET(webview_vt, Navigate, webview_navigate);
  SET(webview_vt, NavigateToString, webview_navigate_to_string);
  SET(webview_vt, add_NavigationStarting, webview_add_navigation);
  SET(webview_vt, remove_NavigationStarting, webview_remove_navigation);
  SET(webview_vt, add_FrameNavigationStarting, webview_add_frame_navigation);
  SET(webview_vt, remove_FrameNavigationStarting, webview_remove_frame_navigation);
  SET(webview_vt, add_NavigationCompleted, webview_add_navigation_completed);
  SET(webview_vt, remove_NavigationCompleted, webview_remove_navigation_completed);
  SET(webview_vt, add_NewWindowRequested, webview_add_new_window);
  SET(webview_vt, remove_NewWindowRequested, webview_remove_new_window);
  SET(webview_vt, add_LaunchingExternalUriScheme, webview_add_external_uri);
  SET(webview_vt, remove_LaunchingExternalUriScheme, webview_remove_external_uri);
  SET(webview_vt, add_WebMessageReceived, webview_add_message);
  SET(webview_vt, remove_WebMessageReceived, webview_remove_message);
  SET(webview_vt, add_DownloadStarting, webview_add_download);
  SET(webview_vt, remove_DownloadStarting, webview_remove_download);
  SET(webview_vt, add_ProcessFailed, webview_add_process_failed);
  SET(webview_vt, remove_ProcessFailed, webview_remove_process_failed);
  SET(webview_vt, PostWebMessageAsJson, webview_post_json);
  SET(webview_vt, PrintToPdf, webview_print_to_pdf);
  SET(webview_vt, get_Profile, webview_get_profile);

  COMMON(settings_vt, settings_qi);
  SET(settings_vt, put_IsScriptEnabled, settings_put_IsScriptEnabled);
  SET(settings_vt, put_IsWebMessageEnabled, settings_put_IsWebMessageEnabled);
  SET(settings_vt, put_AreDefaultScriptDialogsEnabled, settings_put_AreDefaultScriptDialogsEnabled);
  SET(settings_vt, put_IsStatusBarEnabled, settings_put_IsStatusBarEnabled);
  SET(settings_vt, put_AreDevToolsEnabled, settings_put_AreDevToolsEnabled);
  SET(settings_vt, put_AreDefaultContextMenusEnabled, settings_put_AreDefaultContextMenusEnabled);
  SET(settings_vt, put_AreHostObjectsAllowed, settings_put_AreHostObjectsAllowed);
  SET(settings_vt, put_IsZoomControlEnabled, settings_put_IsZoomControlEnabled);
  SET(settings_vt, put_IsBuiltInErrorPageEnabled, settings_put_IsBuiltInErrorPageEnabled);

  COMMON(profile_vt, profile_qi);
  SET(profile_vt, put_DefaultDownloadFolderPath, profile_put_download_folder);

  COMMON(print_settings_vt, print_settings_qi);
  SET(print_settings_vt, put_Orientation, print_put_Orientation);
  SET(print_settings_vt, put_ScaleFactor, print_put_ScaleFactor);
  SET(print_settings_vt, put_PageWidth, print_put_PageWidth);
  SET(print_settings_vt, put_PageHeight, print_put_PageHeight);
  SET(print_settings_vt, put_MarginTop, print_put_MarginTop);
  SET(print_settings_vt, put_MarginBottom, print_put_MarginBottom);
  SET(print_settings_vt, put_MarginLeft, print_put_MarginLeft);
  SET(print_settings_vt, put_MarginRight, print_put_MarginRight);
  SET(print_settings_vt, put_ShouldPrintBackgrounds, print_put_ShouldPrintBackgrounds);
  SET(print_settings_vt, put_ShouldPrintSelectionOnly, print_put_ShouldPrintSelectionOnly);
  SET(print_settings_vt, put_ShouldPrintHeaderAndFooter, print_put_ShouldPrintHeaderAndFooter);

  /* From here on the tables share the args functions, each exposing only what its event has. A
     slot set to a function that reads another field would compile and answer wrongly, as SET does
     not check types. */
  COMMON(navigation_args_vt, args_qi);
  SET(navigation_args_vt, get_Uri, args_get_text);
  SET(navigation_args_vt, get_Cancel, args_get_cancel);
  SET(navigation_args_vt, put_Cancel, args_put_cancel);
  SET(navigation_args_vt, get_IsUserInitiated, args_get_flag);
  SET(navigation_args_vt, get_IsRedirected, args_get_flag);
  SET(navigation_args_vt, get_NavigationId, args_get_navigation_id);

  COMMON(completed_args_vt, args_qi);
  /* Reads the same field as the navigation id, with 0 meaning success; NavigationId is left a stub
     for this event. */
  SET(completed_args_vt, get_IsSuccess, args_get_success);

  COMMON(new_window_args_vt, args_qi);
  SET(new_window_args_vt, get_Uri, args_get_text);
  SET(new_window_args_vt, put_Handled, args_put_handled);
  SET(new_window_args_vt, get_Handled, args_get_handled);
  SET(new_window_args_vt, put_NewWindow, args_put_new_window);
  SET(new_window_args_vt, get_IsUserInitiated, args_get_flag);

  COMMON(external_args_vt, args_qi);
  SET(external_args_vt, get_Uri, args_get_text);
  SET(external_args_vt, get_Cancel, args_get_cancel);
  SET(external_args_vt, put_Cancel, args_put_cancel);

  COMMON(message_args_vt, args_qi);
  SET(message_args_vt, get_WebMessageAsJson, args_get_text);

  COMMON(download_args_vt, args_qi);
  /* The file path is the argument of the "download" line as written; no file is created for it. */
  SET(download_args_vt, get_ResultFilePath, args_get_text);
  SET(download_args_vt, get_Cancel, args_get_cancel);
  SET(download_args_vt, put_Cancel, args_put_cancel);
  SET(download_args_vt, get_Handled, args_get_handled);
  SET(download_args_vt, put_Handled, args_put_handled);

  COMMON(failed_args_vt, args_qi);
  SET(failed_args_vt, get_ProcessFailedKind, args_get_kind);
}

/* ---- the loader's entry ------------------------------------------------------------ */

typedef struct EnvironmentCreation {
  /* Takes over the environment's first reference, which deliver_environment releases. */
  Environment *environment;
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler;
} EnvironmentCreation;

static void deliver_environment(void *data) {
  EnvironmentCreation *creation = (EnvironmentCreation *)data;
  HRESULT hr = failure_of(STEP_ENVIRONMENT_COMPLETED);
  note("environment-completed hr=0x%08lX", (unsigned long)hr);
  /* On a chosen failure the handler gets NULL, although the environment exists; it is then
     destroyed by the release below. */
  creation->handler->lpVtbl->Invoke(creation->handler, hr,
                                    SUCCEEDED(hr) ? (ICoreWebView2Environment *)creation->environment : NULL);
  drop_handler((IUnknown *)creation->handler);
  /* The environment outlives this only if the handler took a reference or already asked for a
     controller, whose pending creation holds one. */
  obj_release(creation->environment);
  free(creation);
}

/* Where the plugin enters the double. A failing "environment" step is returned from here without
   calling the handler; otherwise the environment is made now and handed over from the message
   loop. */
WV2D_EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions *options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler) {
  char folder[2048];
  HRESULT hr = failure_of(STEP_ENVIRONMENT);
  Environment *environment;
  EnvironmentCreation *creation;
  (void)options;
  /* Comes before the early returns and before the object is made, as obj_init below stores the
     address of a table this fills. */
  set_up();
  note("create-environment browser=%s user-data=%s", browser_folder ? "given" : "(null)",
       utf8(user_data_folder, folder, sizeof(folder)));
  if (FAILED(hr)) return hr;
  if (!handler) return E_POINTER;
  environment = (Environment *)calloc(1, sizeof(Environment));
  creation = (EnvironmentCreation *)calloc(1, sizeof(EnvironmentCreation));
  if (!environment || !creation) {
    /* Either pointer may be NULL here, which free accepts. obj_init has not run, so the live count
       needs no correction. */
    free(environment);
    free(creation);
    return E_OUTOFMEMORY;
  }
  obj_init(&environment->base, &environment_vt, "ICoreWebView2Environment10", environment_destroy);
  /* A copy, since the caller's string may be gone before the environment is; environment_destroy
     frees it. */
  if (user_data_folder) environment->user_data_folder = _wcsdup(user_data_folder);
  creation->environment = environment;
  hold_handler((IUnknown *)handler);
  creation->handler = handler;
  post_delivery(deliver_environment, creation);
  return S_OK;
}

/* The SDK's other entry, for completeness: the same without options. */
WV2D_EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler) {
  /* Goes through the same steps, so failures, journal lines and delivery are the same; the user
     data folder is noted as "(null)". */
  return CreateCoreWebView2EnvironmentWithOptions(NULL, NULL, NULL, handler);
}
