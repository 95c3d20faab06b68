/*
 * Opens the main window in one blocking pass: settle the platform and toolkit, prepare the storage
 * folder, describe the window, join it to the title bar bridge, then run the toolkit. A toolkit
 * given in the options is only borrowed, while one from the importer is owned by `loaded` until
 * the call ends.
 */
#include "desktop/window.hpp"

#include <exception>
#include <memory>
#include <stdexcept>

#include "base/environ.hpp"
#include "base/private_files.hpp"
#include "data/errors.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/titlebar.hpp"
#include "desktop/window_plugin.hpp"

namespace desktop {

namespace {

constexpr const char* TOOLKIT_MISSING_HINT = "Kurulum eksik görünüyor; programı yeniden kurun.";

base::Logger& log() { return base::get_logger("orlavex.window"); }

}  // namespace

void open_window(const std::string& url, const OpenWindowOptions& options) {
  const std::string platform = options.platform.empty() ? base::current_platform() : options.platform;

  std::unique_ptr<WindowToolkit> loaded;
  WindowToolkit* toolkit = options.toolkit;
  if (!toolkit) {
    const std::string package = window_toolkit_package(platform);
    try {
      loaded = options.importer ? options.importer(package) : import_toolkit(package);
    } catch (const ToolkitNotFoundError&) {
      throw data::WebViewUnavailableError(
          "Pencere açılamadı: pencere bileşeni (" + package + ") yüklü değil.",
          TOOLKIT_MISSING_HINT, std::current_exception());
    }
    // A custom importer can return an empty pointer without throwing, and the pointer is
    // dereferenced below.
    if (!loaded) throw std::logic_error("the window toolkit importer returned nothing");
    toolkit = loaded.get();
  }

  base::create_private_folders(options.storage_path);
  set_windows_app_id(platform);
  toolkit->allow_downloads();

  // The spec carries this object's address, so it has to stay alive until start() returns.
  TitleBarApi api(platform, options.titlebar);
  WindowSpec spec;
  spec.title = options.title;
  spec.url = url;
  spec.width = WINDOW_WIDTH;
  spec.height = WINDOW_HEIGHT;
  spec.min_size = WINDOW_MIN_SIZE;
  spec.text_select = true;
  spec.js_api = &api;
  ToolkitWindow& window = toolkit->create_window(spec);
  // create_window needs the bridge's address before there is a window, so the window is handed to
  // the bridge in this second step, ahead of start().
  api.bind_window(&window);

  const std::string gui = gui_backend_for(platform);
  log().info("Pencere açılıyor (%s).", gui);

  StartOptions start;
  start.gui = gui;
  start.private_mode = false;
  start.storage_path = options.storage_path;
  start.debug = false;
  toolkit->start(start);
}

}  // namespace desktop
