#include "tools/orlavex-yedek/password_input.hpp"

#include <iostream>

namespace yedek {

std::optional<std::string> read_stdin_line() {
  std::string line;
  if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> read_password(const std::string& prompt) {
  return stdin_is_terminal() ? read_hidden_line(prompt) : read_stdin_line();
}

}  // namespace yedek
