// Exit codes of the process and the startup errors that stop a launch.
//
// A startup error is the one way a startup step stops the launch with a
// message for the user. The kind fixes the dialog title and the exit code;
// the raising step supplies the Turkish message and hint. A lower-level error
// that caused it may be attached for diagnosis; it is never shown.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "base/error_text.hpp"

namespace data {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_UNEXPECTED = 1;
inline constexpr int EXIT_ALREADY_RUNNING = 2;
inline constexpr int EXIT_DATABASE_CORRUPT = 3;
inline constexpr int EXIT_SCHEMA_TOO_NEW = 4;
inline constexpr int EXIT_MIGRATION_FAILED = 5;
inline constexpr int EXIT_SERVER_FAILED = 6;
inline constexpr int EXIT_WEBVIEW_UNAVAILABLE = 7;
inline constexpr int EXIT_PDF_SMOKE_FAILED = 8;
inline constexpr int EXIT_CRYPTO_SMOKE_FAILED = 9;

// Base of every startup error kind. `what()` is the message alone.
class StartupError : public std::runtime_error, public base::HasCause {
 public:
  explicit StartupError(const std::string& message, std::string hint = {},
                        std::exception_ptr cause = nullptr);

  const std::string& message() const noexcept { return message_; }
  const std::string& hint() const noexcept { return hint_; }
  // The lower-level failure that led here, or null.
  std::exception_ptr cause() const noexcept override { return cause_; }
  // The dialog text: the message alone, or message, a blank line and the hint.
  std::string full_message() const;

  virtual int exit_code() const noexcept { return EXIT_UNEXPECTED; }
  virtual std::string title() const { return "Orlavex açılamadı"; }

 private:
  std::string message_;
  std::string hint_;
  std::exception_ptr cause_;
};

#define DATA_STARTUP_ERROR_KIND(Kind, code, title_text)               \
  class Kind : public StartupError {                                     \
   public:                                                               \
    using StartupError::StartupError;                                    \
    int exit_code() const noexcept override { return code; }             \
    std::string title() const override { return title_text; }            \
  };

DATA_STARTUP_ERROR_KIND(AlreadyRunningError, EXIT_ALREADY_RUNNING, "Orlavex zaten çalışıyor")
DATA_STARTUP_ERROR_KIND(DatabaseCorruptError, EXIT_DATABASE_CORRUPT, "Veritabanı bozuk")
DATA_STARTUP_ERROR_KIND(DatabaseMissingError, EXIT_DATABASE_CORRUPT, "Veri dosyası bulunamadı")
DATA_STARTUP_ERROR_KIND(SchemaTooNewError, EXIT_SCHEMA_TOO_NEW, "Program sürümü eski")
DATA_STARTUP_ERROR_KIND(MigrationError, EXIT_MIGRATION_FAILED, "Veritabanı güncellenemedi")
DATA_STARTUP_ERROR_KIND(ServerStartError, EXIT_SERVER_FAILED, "Program başlatılamadı")
DATA_STARTUP_ERROR_KIND(WebViewUnavailableError, EXIT_WEBVIEW_UNAVAILABLE, "Pencere açılamadı")

#undef DATA_STARTUP_ERROR_KIND

}  // namespace data
