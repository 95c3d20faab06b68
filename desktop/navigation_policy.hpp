// Where an address the web view asks for may go. The window shows only the
// local server's pages: an address of any other origin opens in the user's
// browser, never beside the session token and the student data.
//
// Collaborators: the address reader (base/url.hpp) and the browser
// (desktop/browser.hpp, replaceable by a BrowserOpener). Decisions that
// keep an address out of the window are logged on "orlavex.window".
#pragma once

#include <functional>
#include <string>

namespace desktop {

using BrowserOpener = std::function<void(const std::string& url)>;

// Decides where an address asked for by the web view goes: an address of the
// window's own origin (scheme, host, port) loads in the window, as do
// about:blank, about:srcdoc and blob: addresses of that origin; any other
// http, https or mailto address of the page itself (the main frame) opens in
// the browser; everything else is refused. A browser that cannot be started
// is logged, never thrown.
class NavigationPolicy {
 public:
  // `opener` empty: open_in_browser.
  explicit NavigationPolicy(const std::string& window_url, BrowserOpener opener = {});
  // True when the window may load `url`. May call the opener.
  bool allow(const std::string& url, bool main_frame) const;

 private:
  std::string origin_;
  BrowserOpener opener_;
};

}  // namespace desktop
