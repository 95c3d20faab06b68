/* The C interface of the orlavex-pdf plugin: an HTML-to-PDF renderer and a
 * PDF reader behind a few plain functions, looked up by name after the
 * plugin has been loaded at run time.
 *
 * Texts are UTF-8. Every function that can fail returns 0 on success and
 * non-zero on failure; on failure `error` receives a Turkish description.
 * Buffers filled by the plugin are released with orlavex_pdf_free. The
 * functions are called from the process's main thread only. */
#ifndef ORLAVEX_PDF_H
#define ORLAVEX_PDF_H

#include <stddef.h>

#ifdef _WIN32
#define ORLAVEX_PDF_API __declspec(dllexport)
#else
#define ORLAVEX_PDF_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ORLAVEX_PDF_ABI_VERSION 1

typedef struct OrlavexPdfBuffer {
  char* data; /* NUL-terminated; `size` excludes the terminator */
  size_t size;
} OrlavexPdfBuffer;

typedef int (*orlavex_pdf_abi_version_fn)(void);
typedef int (*orlavex_pdf_render_html_fn)(const char* html, size_t html_size, const char* pdf_path,
                                          OrlavexPdfBuffer* error);
typedef int (*orlavex_pdf_first_page_text_fn)(const char* pdf_path, OrlavexPdfBuffer* text,
                                              OrlavexPdfBuffer* error);
typedef int (*orlavex_pdf_first_page_fonts_fn)(const char* pdf_path, OrlavexPdfBuffer* names,
                                               OrlavexPdfBuffer* error);
typedef void (*orlavex_pdf_free_fn)(OrlavexPdfBuffer* buffer);

/* ORLAVEX_PDF_ABI_VERSION of the built plugin. */
ORLAVEX_PDF_API int orlavex_pdf_abi_version(void);

/* Renders the HTML document to an A4 PDF with 20 mm margins at `pdf_path`,
 * replacing any file there. Needs no display. */
ORLAVEX_PDF_API int orlavex_pdf_render_html(const char* html, size_t html_size, const char* pdf_path,
                                            OrlavexPdfBuffer* error);

/* The text of the first page; empty when there is none. */
ORLAVEX_PDF_API int orlavex_pdf_first_page_text(const char* pdf_path, OrlavexPdfBuffer* text,
                                                OrlavexPdfBuffer* error);

/* The /BaseFont names of the first page's /Resources /Font entries as
 * stored (leading solidus, subset tag), each followed by one NUL byte. */
ORLAVEX_PDF_API int orlavex_pdf_first_page_fonts(const char* pdf_path, OrlavexPdfBuffer* names,
                                                 OrlavexPdfBuffer* error);

ORLAVEX_PDF_API void orlavex_pdf_free(OrlavexPdfBuffer* buffer);

#ifdef __cplusplus
}
#endif

#endif
