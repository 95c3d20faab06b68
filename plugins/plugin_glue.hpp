// The plugin side of the plain-C interfaces (desktop/window_plugin_abi.h,
// giris/pdf_plugin_abi.h): exporting the entry points, handing texts back
// in the caller's fixed buffer or in a buffer the plugin allocates, and
// keeping every C++ exception on this side of the line.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(_WIN32)
#define ORLAVEX_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define ORLAVEX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace plugin_glue {

// Writes `text` NUL-terminated into the caller's `out` of `out_size` bytes.
// A text too long is cut before the UTF-8 sequence that would not fit
// whole, so the launcher never shows half a Turkish letter.
inline void write_error(char* out, std::size_t out_size, std::string_view text) noexcept {
  if (!out || out_size == 0) return;
  std::size_t length = text.size() < out_size ? text.size() : out_size - 1;
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Fills a plugin-allocated buffer (a struct of `char* data` and `size_t
// size`) with a NUL-terminated copy of `bytes`, which may hold NUL bytes
// of its own; free_buffer releases it. Out of memory leaves it empty.
template <typename Buffer>
void fill_buffer(Buffer* buffer, std::string_view bytes) noexcept {
  if (!buffer) return;
  buffer->data = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!buffer->data) {
    buffer->size = 0;
    return;
  }
  std::memcpy(buffer->data, bytes.data(), bytes.size());
  buffer->data[bytes.size()] = '\0';
  buffer->size = bytes.size();
}

// Frees what fill_buffer allocated, on the plugin's own heap; safe twice.
template <typename Buffer>
void free_buffer(Buffer* buffer) noexcept {
  if (!buffer) return;
  std::free(buffer->data);
  buffer->data = nullptr;
  buffer->size = 0;
}

// Runs `body` and answers its status (0 when it returns nothing). An
// exception becomes status 1 and one text for `report`: `prefix` and the
// exception's message, or `unknown` for anything that is no std::exception.
template <typename Body, typename Report>
int guarded(Body&& body, Report&& report, std::string_view prefix, std::string_view unknown) noexcept {
  std::string text;
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
      body();
      return 0;
    } else {
      return body();
    }
  } catch (const std::exception& failure) {
    try {
      text.assign(prefix);
      text += failure.what();
    } catch (...) {
      text.clear();
    }
  } catch (...) {
  }
  report(text.empty() ? unknown : std::string_view(text));
  return 1;
}

}  // namespace plugin_glue
