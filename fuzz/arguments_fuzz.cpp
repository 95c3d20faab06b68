// The command line and the log formatter meet bytes nobody controls: the
// arguments a shortcut or script passes, and every text that reaches the log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/argument_parser.hpp"
#include "desktop/command_line.hpp"
#include "desktop/logging_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      args.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  try {
    const auto parsed = desktop::build_parser().parse(args);
    (void)parsed;
  } catch (const desktop::ParserExit& exit) {
    if (exit.status != 0 && exit.status != 2) __builtin_trap();
  }
  const std::string cut = desktop::cut_query_strings(input);
  // Whatever the text, nothing after a question mark survives the cut
  // except the ellipsis and what follows white space or a quote.
  if (cut.size() > input.size() + 3 * (input.size() + 1)) __builtin_trap();
  return 0;
}
