// How a failure is written into the log: its kind and its text, and the
// chain of failures below it.
#pragma once

#include <exception>
#include <string>

namespace base {

// An error that names the lower-level failure that led to it, so that the
// details below follow the chain through it.
class HasCause {
 public:
  virtual ~HasCause() = default;
  // The lower-level failure, or null.
  virtual std::exception_ptr cause() const noexcept = 0;
};

// The short, unqualified class name of an error ("DatabaseCorruptError").
std::string error_kind_name(const std::exception& error);

// The printable representation of an error: its kind followed by its text in
// quotes, e.g. "BackupCryptoError('Yedek dosyası bozuk')".
std::string error_repr(const std::exception& error);
std::string error_repr(std::exception_ptr error);

// Multi-line failure details for the log: one "Kind: text" line for the error
// and one for each cause below it (errors that name a cause, and nested
// exceptions).
std::string error_details(std::exception_ptr error);

}  // namespace base
