// The Linux renderer of the orlavex-pdf plugin: Qt WebEngine prints the HTML
// to PDF on Qt's offscreen platform, so no display is needed.
#include "plugins/pdf/renderer.hpp"

#include <QByteArray>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMarginsF>
#include <QMessageLogContext>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QtGlobal>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pdf_plugin {

namespace {

namespace fs = std::filesystem;

// Rendering a two-line page takes a second or two; this only keeps a broken
// engine from hanging the caller for ever.
constexpr int RENDER_TIMEOUT_MS = 120000;

void write_file(const fs::path& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("PDF dosyası yazılamadı: " + path.string());
  out.write(bytes.constData(), bytes.size());
  out.close();
  if (!out) throw std::runtime_error("PDF dosyası yazılamadı: " + path.string());
}

// The engine's own chatter (missing GPU, runtime folder, sandbox notes) would
// mix with the caller's diagnostic lines on standard error. It is kept back
// and only the last messages are handed over when rendering fails.
std::vector<std::string>& engine_messages() {
  static std::vector<std::string> messages;
  return messages;
}

void keep_engine_message(QtMsgType, const QMessageLogContext&, const QString& message) {
  auto& messages = engine_messages();
  if (messages.size() >= 8) messages.erase(messages.begin());
  messages.push_back(message.toStdString());
}

std::string with_engine_messages(const std::string& text) {
  std::string out = text;
  for (const std::string& message : engine_messages()) {
    if (!message.empty()) out += " | " + message;
  }
  return out;
}

void ensure_application() {
  if (QCoreApplication::instance()) return;
  qInstallMessageHandler(keep_engine_message);
  // The web engine's renderer processes run in Chromium's sandbox, which
  // refuses to start for the root user (build containers, CI). Only then is
  // the sandbox switched off; the page rendered here is our own fixed HTML.
  if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The offscreen platform needs no display; given on the command line it
  // also wins over a QT_QPA_PLATFORM from the environment. The application
  // lives until the process ends: the engine must not be torn down while
  // its helper processes may still be answering.
  static int argc = 3;
  static char arg0[] = "orlavex-pdf";
  static char arg1[] = "-platform";
  static char arg2[] = "offscreen";
  static char* argv[] = {arg0, arg1, arg2, nullptr};
  new QGuiApplication(argc, argv);
}

QByteArray render(const QString& html) {
  ensure_application();
  QWebEnginePage page;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(2); });

  QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&loop](bool ok) { loop.exit(ok ? 0 : 1); });
  timer.start(RENDER_TIMEOUT_MS);
  page.setHtml(html, QUrl(QStringLiteral("about:blank")));
  const int loaded = loop.exec();
  if (loaded == 2) throw std::runtime_error(with_engine_messages("HTML belgesi zamanında yüklenemedi."));
  if (loaded != 0) throw std::runtime_error(with_engine_messages("HTML belgesi yüklenemedi."));

  QByteArray pdf;
  bool finished = false;
  const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                           QPageLayout::Millimeter);
  page.printToPdf(
      [&](const QByteArray& result) {
        pdf = result;
        finished = true;
        loop.exit(0);
      },
      layout);
  timer.start(RENDER_TIMEOUT_MS);
  const int printed = finished ? 0 : loop.exec();
  if (printed == 2) throw std::runtime_error(with_engine_messages("PDF zamanında üretilemedi."));
  if (pdf.isEmpty()) throw std::runtime_error(with_engine_messages("Tarayıcı motoru PDF üretemedi."));
  return pdf;
}

}  // namespace

void render_html(std::string_view html, const std::filesystem::path& pdf_path) {
  const QByteArray pdf = render(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
  write_file(pdf_path, pdf);
}

}  // namespace pdf_plugin
