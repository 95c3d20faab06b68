#include "desktop/health_check.hpp"

#include <system_error>

#include "data/errors.hpp"
#include "desktop/http_client.hpp"
#include "desktop/session_guard.hpp"

namespace desktop {

void check_health(const std::string& base_url, const std::string& token, const std::string& path, double timeout) {
  std::string root = base_url;
  while (!root.empty() && root.back() == '/') root.pop_back();

  HttpStatusClient client(timeout);
  int unguarded = 0;
  try {
    unguarded = client.status_code(root + path);
  } catch (const HttpClientError&) {
    throw data::ServerStartError("Program başlatılamadı: yerel sunucuya bağlanılamadı.", UNREACHABLE_HINT,
                           std::current_exception());
  } catch (const std::system_error&) {
    throw data::ServerStartError("Program başlatılamadı: yerel sunucuya bağlanılamadı.", UNREACHABLE_HINT,
                           std::current_exception());
  }
  if (unguarded != 403) {
    throw data::ServerStartError("Program başlatılamadı: yerel erişim koruması devrede değil.",
                           "Kurulum bozuk olabilir; programı yeniden kurun.");
  }
  const int guarded = client.status_code(root + path + "?" + TOKEN_QUERY_PARAM + "=" + token);
  if (guarded < 200 || guarded > 299) {
    throw data::ServerStartError("Program başlatılamadı: uygulama yanıt vermedi (HTTP " + std::to_string(guarded) + ").",
                           "Günlük dosyasında ayrıntı bulabilirsiniz.");
  }
}

}  // namespace desktop
