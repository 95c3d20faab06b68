// What the two users of WebView2, the window plugin and the PDF plugin's
// renderer, do alike: COM handler objects around a function, the loader's
// entry point, the file a plugin was loaded from, and the print settings
// of the launcher's documents.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include "WebView2.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>

// The interface ids that __uuidof needs, as WebView2.h declares them, for
// the interfaces both plugins use; each plugin declares the rest it needs.
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5,
                0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27,
                0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
__CRT_UUID_DECL(ICoreWebView2PrintToPdfCompletedHandler, 0xccf1ef04, 0xfd8e, 0x4d5f, 0xb2, 0xde, 0x09, 0x83, 0xe4,
                0x1b, 0x8c, 0x36)
__CRT_UUID_DECL(ICoreWebView2Environment6, 0xe59ee362, 0xacbd, 0x4857, 0x9a, 0x8e, 0xd3, 0x64, 0x4d, 0x94, 0x59,
                0xa9)
__CRT_UUID_DECL(ICoreWebView2_7, 0x79c24d83, 0x09a3, 0x45ae, 0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40)

namespace webview2_glue {

// The loader's file, which each plugin loads at run time from its own
// folder, and its one entry point the plugins call.
inline constexpr wchar_t LOADER_FILE[] = L"WebView2Loader.dll";
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// A4 and the printed documents' 20 mm margins, in the inches WebView2 takes.
inline constexpr double A4_WIDTH_INCHES = 210.0 / 25.4;
inline constexpr double A4_HEIGHT_INCHES = 297.0 / 25.4;
inline constexpr double MARGIN_INCHES = 20.0 / 25.4;

inline std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The full path of the module (the plugin's DLL) this code was linked
// into, or empty when the system does not tell it.
inline std::wstring module_path() {
  HMODULE self = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&module_path), &self)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Settings for a document as the launcher prints it: A4 portrait, 20 mm
// margins, backgrounds, no header or footer.
inline HRESULT a4_print_settings(ICoreWebView2Environment6* environment,
                                 Microsoft::WRL::ComPtr<ICoreWebView2PrintSettings>& settings) {
  HRESULT hr = environment->CreatePrintSettings(&settings);
  if (SUCCEEDED(hr)) hr = settings->put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT);
  if (SUCCEEDED(hr)) hr = settings->put_PageWidth(A4_WIDTH_INCHES);
  if (SUCCEEDED(hr)) hr = settings->put_PageHeight(A4_HEIGHT_INCHES);
  if (SUCCEEDED(hr)) hr = settings->put_MarginTop(MARGIN_INCHES);
  if (SUCCEEDED(hr)) hr = settings->put_MarginBottom(MARGIN_INCHES);
  if (SUCCEEDED(hr)) hr = settings->put_MarginLeft(MARGIN_INCHES);
  if (SUCCEEDED(hr)) hr = settings->put_MarginRight(MARGIN_INCHES);
  if (SUCCEEDED(hr)) hr = settings->put_ShouldPrintHeaderAndFooter(FALSE);
  if (SUCCEEDED(hr)) hr = settings->put_ShouldPrintBackgrounds(TRUE);
  return hr;
}

// Hears nothing of what a handler throws.
struct Silent {
  static void thrown(const char*) noexcept {}
};

// A COM callback object around a function: the web view holds it by
// reference count and calls Invoke on the thread that made it. Nothing
// thrown inside may cross back into the web view: Invoke answers E_FAIL
// instead, after Report::thrown heard the exception's message (null for
// anything that is no std::exception).
template <typename Report, typename Interface, typename... Args>
class ReportingCallback final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static Microsoft::WRL::ComPtr<Interface> make(Function function) {
    Microsoft::WRL::ComPtr<Interface> object;
    object.Attach(new ReportingCallback(std::move(function)));
    return object;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (const std::exception& failure) {
      Report::thrown(failure.what());
    } catch (...) {
      Report::thrown(nullptr);
    }
    return E_FAIL;
  }

 private:
  explicit ReportingCallback(Function function) : function_(std::move(function)) {}
  ~ReportingCallback() = default;

  LONG references_ = 1;
  Function function_;
};

// A callback whose failures only answer E_FAIL.
template <typename Interface, typename... Args>
using Callback = ReportingCallback<Silent, Interface, Args...>;

}  // namespace webview2_glue
