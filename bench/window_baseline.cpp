// The window benchmark's baseline: the least a Qt WebEngine program does to
// show a URL. Usage: window_baseline URL MARKER_DIR. Writes MARKER_DIR/loaded
// when the first load has finished and quits.
#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QUrl url(QString::fromUtf8(argv[1]));
  const QString marker = QString::fromLocal8Bit(argv[2]) + "/loaded";
  QApplication app(argc, argv);
  QWebEngineView view;
  QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&](bool ok) {
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly)) file.write(ok ? "ok\n" : "failed\n");
    app.quit();
  });
  view.resize(1280, 860);
  view.setUrl(url);
  view.show();
  return app.exec();
}
