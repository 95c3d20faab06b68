/*
 * Stores a startup failure's message, hint and cause, and joins message and hint into the dialog
 * text when a hint exists.
 */
#include "data/errors.hpp"

namespace data {

StartupError::StartupError(const std::string& message, std::string hint,
                           std::exception_ptr cause)
    : std::runtime_error(message), message_(message), hint_(std::move(hint)), cause_(cause) {}

std::string StartupError::full_message() const {
  if (hint_.empty()) return message_;
  return message_ + "\n\n" + hint_;
}

}  // namespace data
