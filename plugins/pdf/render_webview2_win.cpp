// The Windows renderer of the orlavex-pdf plugin: the document is printed
// by WebView2 (ICoreWebView2_7::PrintToPdf) in a window that is never shown.
//
// Chromium on Windows reads no fontconfig, so the bundle's DejaVu Sans
// reaches the engine through the document itself: an @font-face rule for
// the family "DejaVu Sans", pointing at the font files in the bundle's
// "fonts" folder (beside "plugins", where this library lives), goes into the
// head before the document is handed over. A file of the family that the
// system itself has installed then loses to the bundle's. The document is
// written to a file and opened from there: a page given as a string has an
// opaque origin, from which Chromium loads no local font.
//
// WebView2Loader.dll is loaded at run time from this library's own folder,
// as the window plugin does; without it, or without the runtime, rendering
// fails with one Turkish line. Everything waits a bounded time.
#include <windows.h>
#include <wrl/client.h>

#include "WebView2.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/text_win.hpp"
#include "plugins/pdf/render_webview2.hpp"
#include "plugins/pdf/renderer.hpp"
#include "plugins/webview2_glue.hpp"

__CRT_UUID_DECL(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e,
                0x05, 0x33, 0xfe, 0x1c)

namespace pdf_plugin {

namespace {

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;
using webview2_glue::Callback;
using webview2_glue::CreateEnvironmentFn;
using webview2_glue::hresult_text;
using webview2_glue::LOADER_FILE;

// Printing a two-line page takes a second or two; this only keeps a broken
// engine from holding the caller for ever.
constexpr UINT RENDER_TIMEOUT_MS = 120000;

constexpr wchar_t WINDOW_CLASS[] = L"OrlavexPdfRenderWindow";
constexpr UINT_PTR TIMEOUT_TIMER = 1;

// The user's machine lacks what WebView2 needs: the one line the smoke test
// and the documents show. A missing loader in the bundle reads the same, as
// the user can do nothing else about it.
std::string runtime_missing(const std::string& detail) {
  return "PDF çıktısı için Microsoft Edge WebView2 Çalışma Zamanı gerekiyor; bu bilgisayarda başlatılamadı" +
         (detail.empty() ? std::string() : " (" + detail + ")") + ".";
}

fs::path own_folder() { return fs::path(webview2_glue::module_path()).parent_path(); }

CreateEnvironmentFn load_loader(const fs::path& folder) {
  const fs::path loader_path = folder / LOADER_FILE;
  HMODULE loader = ::LoadLibraryExW(loader_path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!loader) throw std::runtime_error(runtime_missing("yükleyici açılamadı, hata " + std::to_string(::GetLastError())));
  // The loader stays for the life of the process, as the plugin does.
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) throw std::runtime_error(runtime_missing("yükleyici uyumsuz"));
  return create;
}

// file:///C:/... with every byte of the UTF-8 path outside the unreserved
// set escaped, the form Chromium reads back as UTF-8 whatever the code page.
std::string file_url(const fs::path& path) {
  const std::string text = base::narrow(path.wstring());
  std::string url = "file:///";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      url += '/';
    } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
      url += c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      url += '%';
      url += hex[byte >> 4];
      url += hex[byte & 0x0F];
    }
  }
  return url;
}

std::string font_face_rules(const fs::path& fonts_folder) {
  const std::pair<const wchar_t*, int> faces[] = {{L"DejaVuSans.ttf", 400}, {L"DejaVuSans-Bold.ttf", 700}};
  std::string rules;
  for (const auto& [file, weight] : faces) {
    rules += "@font-face { font-family: \"DejaVu Sans\"; src: url(\"" + file_url(fonts_folder / file) +
             "\") format(\"truetype\"); font-weight: " + std::to_string(weight) + "; font-style: normal; }\n";
  }
  return rules;
}

}  // namespace

std::string webview2::with_font_rules(std::string_view html, const fs::path& fonts_folder) {
  const std::string style = "<style>\n" + font_face_rules(fonts_folder) + "</style>\n";
  std::string document(html);
  // Right after the opening <head ...>, ahead of the document's own rules.
  std::string lower = document;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  size_t head = lower.find("<head");
  while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' && lower[head + 5] != ' ' &&
         lower[head + 5] != '\t' && lower[head + 5] != '\n' && lower[head + 5] != '\r') {
    head = lower.find("<head", head + 5);  // <header> is not <head>
  }
  const size_t end = head == std::string::npos ? std::string::npos : lower.find('>', head);
  if (end == std::string::npos) return style + document;
  document.insert(end + 1, "\n" + style);
  return document;
}

namespace {

// One print: the hidden window, the web view's objects and the outcome.
class PrintJob {
 public:
  PrintJob(std::wstring document_url, std::wstring target, std::wstring user_data)
      : document_url_(std::move(document_url)), target_(std::move(target)), user_data_(std::move(user_data)) {}

  ~PrintJob() {
    if (controller_) controller_->Close();
    webview_.Reset();
    controller_.Reset();
    environment_.Reset();
    if (hwnd_) {
      ::KillTimer(hwnd_, TIMEOUT_TIMER);
      ::DestroyWindow(hwnd_);
    }
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // Answers empty when the PDF was written, else the reason.
  std::string run(CreateEnvironmentFn create_environment) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = WINDOW_CLASS;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return "PDF penceresi oluşturulamadı.";
    }
    // A page-sized window that is never shown: the engine lays out in it.
    hwnd_ = ::CreateWindowExW(0, WINDOW_CLASS, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 794, 1123,
                              nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) return "PDF penceresi oluşturulamadı.";
    ::SetTimer(hwnd_, TIMEOUT_TIMER, RENDER_TIMEOUT_MS, nullptr);

    const HRESULT hr = create_environment(
        nullptr, user_data_.c_str(), nullptr,
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>::make(
            [this](HRESULT result, ICoreWebView2Environment* environment) {
              return on_environment(result, environment);
            })
            .Get());
    if (FAILED(hr)) return runtime_missing(hresult_text(hr));

    MSG message;
    while (!done_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == hwnd_ && message.message == WM_TIMER && message.wParam == TIMEOUT_TIMER) {
        finish("PDF zamanında üretilemedi.");
        continue;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (!done_) return "PDF üretimi yarıda kesildi.";
    return failure_;
  }

 private:
  void finish(const std::string& failure) {
    if (done_) return;
    done_ = true;
    failure_ = failure;
    // Wakes the loop, which may be waiting for a message.
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
  }

  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (done_) return S_OK;
    if (FAILED(result) || !environment) {
      finish(runtime_missing(hresult_text(FAILED(result) ? result : E_POINTER)));
      return S_OK;
    }
    environment_ = environment;
    const HRESULT hr = environment_->CreateCoreWebView2Controller(
        hwnd_,
        Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>::make(
            [this](HRESULT created, ICoreWebView2Controller* controller) { return on_controller(created, controller); })
            .Get());
    if (FAILED(hr)) finish(runtime_missing(hresult_text(hr)));
    return S_OK;
  }

  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (done_) {
      if (controller) controller->Close();
      return S_OK;
    }
    if (FAILED(result) || !controller) {
      finish(runtime_missing(hresult_text(FAILED(result) ? result : E_POINTER)));
      return S_OK;
    }
    controller_ = controller;
    HRESULT hr = controller_->get_CoreWebView2(&webview_);
    if (FAILED(hr) || !webview_) {
      finish(runtime_missing(hresult_text(FAILED(hr) ? hr : E_POINTER)));
      return S_OK;
    }
    RECT bounds;
    ::GetClientRect(hwnd_, &bounds);
    controller_->put_Bounds(bounds);
    EventRegistrationToken token;
    hr = webview_->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                 ICoreWebView2NavigationCompletedEventArgs*>::make(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              BOOL success = FALSE;
              if (args) args->get_IsSuccess(&success);
              if (!success) {
                finish("HTML belgesi yüklenemedi.");
              } else {
                print();
              }
              return S_OK;
            })
            .Get(),
        &token);
    if (SUCCEEDED(hr)) hr = webview_->Navigate(document_url_.c_str());
    if (FAILED(hr)) finish("HTML belgesi yüklenemedi (" + hresult_text(hr) + ").");
    return S_OK;
  }

  void print() {
    if (done_) return;
    ComPtr<ICoreWebView2_7> webview7;
    ComPtr<ICoreWebView2Environment6> environment6;
    ComPtr<ICoreWebView2PrintSettings> settings;
    HRESULT hr = webview_.As(&webview7);
    if (SUCCEEDED(hr)) hr = environment_.As(&environment6);
    if (FAILED(hr)) {
      finish(runtime_missing("PDF yazdırmayı bilmeyen bir sürüm"));
      return;
    }
    hr = webview2_glue::a4_print_settings(environment6.Get(), settings);
    if (SUCCEEDED(hr)) {
      hr = webview7->PrintToPdf(
          target_.c_str(), settings.Get(),
          Callback<ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL>::make([this](HRESULT error, BOOL ok) {
            if (FAILED(error) || !ok) {
              finish("Tarayıcı motoru PDF üretemedi" +
                     (FAILED(error) ? " (" + hresult_text(error) + ")." : std::string(".")));
            } else {
              finish({});
            }
            return S_OK;
          }).Get());
    }
    if (FAILED(hr)) finish("Tarayıcı motoru PDF üretemedi (" + hresult_text(hr) + ").");
  }

  std::wstring document_url_;
  std::wstring target_;
  std::wstring user_data_;
  HWND hwnd_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  bool done_ = false;
  std::string failure_;
};

// A folder of its own for one print: the document and the engine's profile,
// removed afterwards as far as the engine lets go of it.
class WorkFolder {
 public:
  WorkFolder() {
    path_ = fs::temp_directory_path() /
            (L"orlavex-pdf-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()));
    fs::create_directories(path_);
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

void webview2::render_html_with(std::string_view html, const fs::path& pdf_path, const fs::path& loader_folder,
                                const fs::path& fonts_folder) {
  const CreateEnvironmentFn create_environment = load_loader(loader_folder);

  WorkFolder work;
  const fs::path document = work.path() / "belge.html";
  {
    const std::string text = with_font_rules(html, fonts_folder);
    std::ofstream out(document, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("HTML belgesi yazılamadı: " + base::narrow(document.wstring()));
  }
  const fs::path target = fs::absolute(pdf_path);

  // The web view wants a single-threaded apartment; a thread already in
  // another one keeps it, and nothing is undone then.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string failure;
  {
    PrintJob job(base::widen(file_url(document)), target.wstring(), (work.path() / "profil").wstring());
    failure = job.run(create_environment);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!failure.empty()) throw std::runtime_error(failure);
}

void render_html(std::string_view html, const fs::path& pdf_path) {
  const fs::path folder = own_folder();
  webview2::render_html_with(html, pdf_path, folder, folder.parent_path() / "fonts");
}

}  // namespace pdf_plugin
