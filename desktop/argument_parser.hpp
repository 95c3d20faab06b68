// A small command-line parser with the behaviour users know from common
// command-line tools: long options may be shortened to any unique prefix,
// "--opt=value" and "--opt value" both work, the last occurrence wins, -h or
// --help prints the help to standard output and ends with status 0, and any
// argument it does not accept ends with status 2 and a usage error on
// standard error. No library gives exactly that behaviour, so it is ours.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace desktop {

// How parsing ends the process: the status and the text for each stream.
struct ParserExit : std::exception {
  int status = 0;
  std::string out;  // for standard output (help)
  std::string err;  // for standard error (usage errors)
  const char* what() const noexcept override { return "ParserExit"; }
};

struct ParsedArguments {
  std::map<std::string, bool> flags;
  std::map<std::string, std::optional<std::string>> values;
};

class ArgumentParser {
 public:
  ArgumentParser(std::string prog, std::string description);

  // A flag without a value, false unless given. `name` starts with "--".
  void add_flag(const std::string& name, const std::string& help);
  // An option taking one value, absent unless given.
  void add_value_option(const std::string& name, const std::string& metavar, const std::string& help);

  // Parses `args` (without the program name). Throws ParserExit for help and
  // usage errors; never touches the process itself.
  ParsedArguments parse(const std::vector<std::string>& args) const;
  // Like parse, but prints ParserExit's texts and ends the process with its status.
  ParsedArguments parse_args(const std::vector<std::string>& args) const;

  std::string format_usage() const;
  std::string format_help() const;

 private:
  struct Option {
    std::string name;
    bool takes_value = false;
    std::string metavar;
    std::string help;
  };
  [[noreturn]] void fail(const std::string& problem) const;
  const Option* match(const std::string& name, bool& is_help) const;

  std::string prog_;
  std::string description_;
  std::vector<Option> options_;
};

}  // namespace desktop
