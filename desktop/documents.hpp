// Documents the page prints to PDF: where they go, what they may be called,
// and the page's "document_pdf" requests that the window plugins pass on.
//
// Every document lands in the "Orlavex" folder of the user's Documents
// folder, as "<name>.pdf", or "<name> (2).pdf", "<name> (3).pdf" ... when
// that exists: an existing file is never overwritten, and the name the page
// proposes is checked first, so nothing is ever written outside that folder.
// The Documents folder is the system's own: the known folder on Windows; on
// Linux XDG_DOCUMENTS_DIR from the environment, else from user-dirs.dirs,
// else ~/Documents.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/environ.hpp"

namespace desktop {

inline constexpr const char* DOCUMENTS_SUBFOLDER = "Orlavex";
// Characters, not bytes: "Kurul kararı" counts 12.
inline constexpr std::size_t DOCUMENT_NAME_MAX = 120;

// A document could not be saved or opened; what() is the Turkish text for
// the user.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why `name` (UTF-8, without ".pdf") cannot be a document's file name, as a
// Turkish sentence, or no value when it can. Refused: an empty name, one of
// more than DOCUMENT_NAME_MAX characters, text that is not UTF-8, "/" and
// "\", "..", the characters Windows cannot hold in a name (< > : " | ? *),
// control characters, and Windows' device names (CON, NUL, COM1 ...) with or
// without an extension. Never throws.
std::optional<std::string> document_name_problem(std::string_view name);

// The user's Documents folder, as the system names it; `env` null means the
// process environment (Windows ignores it). Throws DocumentError when the
// system names none.
std::filesystem::path documents_folder(const base::Environ* env = nullptr);

// Creates a new, empty "<name>.pdf" in `folder` (which must exist), or
// "<name> (2).pdf", "<name> (3).pdf" ... when that one exists, and answers
// its path. The creation is exclusive: a file that appears meanwhile is
// skipped, never overwritten. Throws DocumentError for a name that
// document_name_problem refuses, when no free name is left, and when the
// system refuses the file.
std::filesystem::path create_document_file(const std::filesystem::path& folder, std::string_view name);

// The page's document requests for one window. The page's reply is JSON:
//   {"call":"document_pdf","action":"print","ok":true,"file":"<name>.pdf","folder":"<folder>"}
//   {"call":"document_pdf","action":"print","ok":false,"message":"<Turkish text>"}
// Not thread-safe: the window calls it from its own thread.
class DocumentDesk {
 public:
  // The Documents folder (throws DocumentError), and how a saved file is
  // shown to the user (throws on failure).
  using FolderFinder = std::function<std::filesystem::path()>;
  using Opener = std::function<void(const std::filesystem::path&)>;

  // Empty arguments: documents_folder() and open_with_default_program()
  // (browser.hpp).
  explicit DocumentDesk(FolderFinder documents = {}, Opener opener = {});

  // What to do with one request of the page.
  struct Answer {
    std::string reply;                           // the JSON for the page, when nothing is to be printed
    std::optional<std::filesystem::path> print;  // a new empty file to print the page into, then printed()
  };

  // action "print": checks `name`, creates <Documents>/Orlavex when missing
  // and reserves the document's file, answering it in `print` (no reply
  // yet). action "open": shows a file that this desk saved, named as its
  // reply named it. Anything else, a bad name, a second print before the
  // first has ended, or a failure answers a refusal in `reply`. `action`
  // and `name` are the page's own values; never throws.
  Answer request(std::string_view action, std::string_view name);

  // Printing into `file` (the last Answer::print) has ended: `ok` tells
  // whether the PDF was written. A failed print's file is removed. Answers
  // the reply for the page. Never throws.
  std::string printed(const std::filesystem::path& file, bool ok);

 private:
  FolderFinder documents_;
  Opener opener_;
  std::optional<std::filesystem::path> printing_;
  std::set<std::filesystem::path> saved_;
};

}  // namespace desktop
