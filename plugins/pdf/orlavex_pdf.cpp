// The orlavex-pdf plugin: Qt WebEngine renders HTML to PDF on Qt's offscreen
// platform (no display needed), poppler extracts a page's text and qpdf reads
// the page's font resources.
#include "giris/pdf_plugin_abi.h"
#include "plugins/plugin_glue.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QByteArray>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageLogContext>
#include <QtGlobal>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Rendering a two-line page takes a second or two; this only keeps a broken
// engine from hanging the caller for ever.
constexpr int RENDER_TIMEOUT_MS = 120000;

fs::path from_utf8(const char* text) { return fs::path(std::u8string(text, text + std::strlen(text))); }

using plugin_glue::fill_buffer;

// Runs `body`, turning any exception into status 1 and a message.
template <typename Body>
int guarded(OrlavexPdfBuffer* error, Body&& body) {
  return plugin_glue::guarded(
      std::forward<Body>(body), [error](std::string_view text) { fill_buffer(error, text); }, "",
      "bilinmeyen hata");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("PDF dosyası açılamadı: " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
#ifndef _WIN32
  // The web engine's renderer processes run in Chromium's sandbox, which
  // refuses to start for the root user (build containers, CI). Only then is
  // the sandbox switched off; the page rendered here is our own fixed HTML.
  if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
#endif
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

extern "C" {

int orlavex_pdf_abi_version(void) { return ORLAVEX_PDF_ABI_VERSION; }

int orlavex_pdf_render_html(const char* html, size_t html_size, const char* pdf_path, OrlavexPdfBuffer* error) {
  return guarded(error, [&] {
    const QByteArray pdf = render(QString::fromUtf8(html, static_cast<qsizetype>(html_size)));
    write_file(from_utf8(pdf_path), pdf);
  });
}

int orlavex_pdf_first_page_text(const char* pdf_path, OrlavexPdfBuffer* text, OrlavexPdfBuffer* error) {
  return guarded(error, [&] {
    const std::string bytes = read_file(from_utf8(pdf_path));
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document) throw std::runtime_error("PDF okunamadı: " + from_utf8(pdf_path).string());
    if (document->is_locked()) throw std::runtime_error("PDF parola korumalı: " + from_utf8(pdf_path).string());
    std::string utf8;
    if (document->pages() > 0) {
      std::unique_ptr<poppler::page> page(document->create_page(0));
      if (page) {
        const poppler::byte_array extracted = page->text().to_utf8();
        utf8.assign(extracted.begin(), extracted.end());
      }
    }
    fill_buffer(text, utf8);
  });
}

int orlavex_pdf_first_page_fonts(const char* pdf_path, OrlavexPdfBuffer* names, OrlavexPdfBuffer* error) {
  return guarded(error, [&] {
    const std::string bytes = read_file(from_utf8(pdf_path));
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile(from_utf8(pdf_path).string().c_str(), bytes.data(), bytes.size());
    std::set<std::string> found;
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (!pages.empty()) {
      // getKey follows indirect references, so the resource and font
      // dictionaries may be stored either way.
      QPDFObjectHandle page = pages.front().getObjectHandle();
      QPDFObjectHandle resources = page.getKey("/Resources");
      QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
      if (fonts.isDictionary()) {
        for (auto [key, font] : fonts.ditems()) {
          if (!font.isDictionary()) continue;
          QPDFObjectHandle base = font.getKey("/BaseFont");
          if (base.isName()) found.insert(base.getName());
        }
      }
    }
    std::string joined;
    for (const std::string& name : found) {
      joined += name;
      joined += '\0';
    }
    fill_buffer(names, joined);
  });
}

void orlavex_pdf_free(OrlavexPdfBuffer* buffer) { plugin_glue::free_buffer(buffer); }

}  // extern "C"
