#include "desktop/argument_parser.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/console.hpp"

namespace desktop {

ArgumentParser::ArgumentParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {}

void ArgumentParser::add_flag(const std::string& name, const std::string& help) {
  options_.push_back({name, false, {}, help});
}

void ArgumentParser::add_value_option(const std::string& name, const std::string& metavar,
                                      const std::string& help) {
  options_.push_back({name, true, metavar, help});
}

std::string ArgumentParser::format_usage() const {
  std::string usage = "kullanım: " + prog_ + " [-h]";
  for (const auto& option : options_) {
    usage += " [" + option.name + (option.takes_value ? " " + option.metavar : "") + "]";
  }
  return usage + "\n";
}

std::string ArgumentParser::format_help() const {
  std::string help = format_usage() + "\n" + description_ + "\n\nseçenekler:\n";
  auto line = [&](const std::string& left, const std::string& text) {
    std::string row = "  " + left;
    constexpr size_t column = 24;
    if (row.size() + 2 <= column) row.append(column - row.size(), ' ');
    else row += "\n" + std::string(column, ' ');
    help += row + text + "\n";
  };
  line("-h, --help", "Bu yardım metnini gösterir ve çıkar.");
  for (const auto& option : options_) {
    line(option.name + (option.takes_value ? " " + option.metavar : ""), option.help);
  }
  return help;
}

void ArgumentParser::fail(const std::string& problem) const {
  ParserExit exit;
  exit.status = 2;
  exit.err = format_usage() + prog_ + ": hata: " + problem + "\n";
  throw exit;
}

const ArgumentParser::Option* ArgumentParser::match(const std::string& name, bool& is_help) const {
  is_help = false;
  std::vector<std::string> hits;
  const Option* found = nullptr;
  for (const auto& option : options_) {
    if (option.name == name) return &option;
  }
  if (name == "--help") {
    is_help = true;
    return nullptr;
  }
  if (name.size() > 2) {
    for (const auto& option : options_) {
      if (option.name.rfind(name, 0) == 0) {
        hits.push_back(option.name);
        found = &option;
      }
    }
    if (std::string("--help").rfind(name, 0) == 0) {
      hits.push_back("--help");
      if (hits.size() == 1) {
        is_help = true;
        return nullptr;
      }
    }
  }
  if (hits.size() > 1) {
    std::string list;
    for (const auto& hit : hits) list += (list.empty() ? "" : ", ") + hit;
    fail("belirsiz seçenek: " + name + " şunlardan biri olabilir: " + list);
  }
  return hits.size() == 1 ? found : nullptr;
}

ParsedArguments ArgumentParser::parse(const std::vector<std::string>& args) const {
  ParsedArguments parsed;
  for (const auto& option : options_) {
    if (option.takes_value) parsed.values[option.name] = std::nullopt;
    else parsed.flags[option.name] = false;
  }
  std::vector<std::string> unrecognized;
  bool only_positional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_positional || arg.size() < 2 || arg[0] != '-') {
      unrecognized.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positional = true;
      continue;
    }
    if (arg == "-h") {
      ParserExit exit;
      exit.status = 0;
      exit.out = format_help();
      throw exit;
    }
    if (arg.rfind("--", 0) != 0) {
      unrecognized.push_back(arg);
      continue;
    }
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    bool is_help = false;
    const Option* option = match(name, is_help);
    if (is_help) {
      if (eq != std::string::npos) fail("--help bağımsız değişkeni: açık değer yok sayıldı: " + arg.substr(eq + 1));
      ParserExit exit;
      exit.status = 0;
      exit.out = format_help();
      throw exit;
    }
    if (!option) {
      unrecognized.push_back(arg);
      continue;
    }
    if (!option->takes_value) {
      if (eq != std::string::npos) {
        fail(option->name + " bağımsız değişkeni: açık değer yok sayıldı: " + arg.substr(eq + 1));
      }
      parsed.flags[option->name] = true;
      continue;
    }
    if (eq != std::string::npos) {
      parsed.values[option->name] = arg.substr(eq + 1);
      continue;
    }
    // A following word that looks like an option is no value.
    if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
      fail(option->name + " bağımsız değişkeni: bir değer bekleniyor");
    }
    parsed.values[option->name] = args[++i];
  }
  if (!unrecognized.empty()) {
    std::string list;
    for (const auto& arg : unrecognized) list += (list.empty() ? "" : " ") + arg;
    fail("tanınmayan bağımsız değişkenler: " + list);
  }
  return parsed;
}

ParsedArguments ArgumentParser::parse_args(const std::vector<std::string>& args) const {
  try {
    return parse(args);
  } catch (const ParserExit& exit) {
    if (!exit.out.empty()) {
      std::fwrite(exit.out.data(), 1, exit.out.size(), stdout);
      std::fflush(stdout);
    }
    if (!exit.err.empty()) base::write_stderr(exit.err);
    std::exit(exit.status);
  }
}

}  // namespace desktop
