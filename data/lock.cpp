#include "data/lock.hpp"

#include <system_error>
#include <utility>

#include "base/private_files.hpp"
#include "data/errors.hpp"
#include "data/lock_internal.hpp"

namespace data {

namespace {

constexpr const char* MESSAGE = "Orlavex zaten çalışıyor. Aynı anda yalnızca bir kopya açılabilir.";
constexpr const char* HINT =
    "Açık olan pencereyi kullanın. Pencere görünmüyorsa oturumu kapatıp açın veya görev "
    "yöneticisinden programı sonlandırın.";

}  // namespace

SingleInstanceLock::SingleInstanceLock(std::filesystem::path path) : _path(std::move(path)) {}

SingleInstanceLock::~SingleInstanceLock() { release(); }

void SingleInstanceLock::acquire() {
  if (_handle) return;
  if (_path.has_parent_path()) base::create_private_folders(_path.parent_path());
  const LockFileHandle file = detail::open_lock_file(_path);
  try {
    detail::apply_exclusive_lock(file);
  } catch (const std::system_error&) {
    detail::close_lock_file(file);
    throw AlreadyRunningError(MESSAGE, HINT, std::current_exception());
  } catch (...) {
    detail::close_lock_file(file);
    throw;
  }
  _handle = file;
}

void SingleInstanceLock::release() noexcept {
  if (!_handle) return;
  const LockFileHandle file = *_handle;
  _handle.reset();
  try {
    detail::release_lock(file);
  } catch (...) {
    // Closing the file drops the lock anyway.
  }
  detail::close_lock_file(file);
}

}  // namespace data
