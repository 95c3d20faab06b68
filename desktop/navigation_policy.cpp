#include "desktop/navigation_policy.hpp"

#include <exception>
#include <optional>

#include "base/url.hpp"
#include "desktop/browser.hpp"
#include "desktop/logging_setup.hpp"

namespace desktop {

namespace {

base::Logger& log() { return base::get_logger("orlavex.window"); }

}  // namespace

NavigationPolicy::NavigationPolicy(const std::string& window_url, BrowserOpener opener)
    : origin_(base::url_origin(window_url).value_or("")), opener_(std::move(opener)) {}

bool NavigationPolicy::allow(const std::string& url, bool main_frame) const {
  if (url == "about:blank" || url == "about:srcdoc") return true;
  const std::string scheme = base::url_scheme(url);
  // A blob: address carries the origin that made it.
  const std::optional<std::string> origin = base::url_origin(scheme == "blob" ? std::string_view(url).substr(5) : url);
  if (origin && !origin_.empty() && *origin == origin_) return true;

  const bool browsable = scheme == "http" || scheme == "https" || scheme == "mailto";
  if (main_frame && browsable) {
    log().info("Program dışı bir adres tarayıcıda açılıyor.");
    try {
      if (opener_) {
        opener_(url);
      } else {
        open_in_browser(url);
      }
    } catch (const std::exception&) {
      log().warning_with(std::current_exception(), "Adres tarayıcıda açılamadı.");
    }
  } else {
    log().warning("Pencere bir adrese gitmek istedi; izin verilmedi.");
  }
  return false;
}

}  // namespace desktop
