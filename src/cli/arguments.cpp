/*
 * Parses the words of a pagewright command against a list of option specs into operands and
 * per-option values. DataOptionSpecs holds the options of data commands, and ScanOptionSpecs
 * extends them through Options, which joins spec lists in order. ParseArguments walks the words
 * once and records each option's values under its name. It reports only the first problem through
 * Fail, with NearestWord suggesting a spelling for an unknown option. Value and Values then read
 * what was recorded.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>

#include "export/table_stream.h"

namespace pagewright::cli {

const std::vector<OptionSpec>& DataOptionSpecs() {
  static const std::vector<OptionSpec> options = {
      {"--backup", true}, {"--advanced"},          {"--show-deleted"},     {"--sql2000"},
      {"--collation", true}, {"--log-dir", true}, {"--set", true},        {"--stripe", true},
      {"--differential", true},
  };
  return options;
}

const std::vector<OptionSpec>& ScanOptionSpecs() {
  // Built once from the data options plus two scan-only ones.
  static const std::vector<OptionSpec> options =
      Options({DataOptionSpecs(), {{"--show-advanced-deleted"}, {"--snapshot", true}}});
  return options;
}

std::vector<OptionSpec> Options(std::initializer_list<std::vector<OptionSpec>> lists) {
  std::vector<OptionSpec> out;
  for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

std::string Arguments::Value(const std::string& name, const std::string& fallback) const {
  auto it = given_.find(name);
  // The last value given wins, so "--set a --set b" reads b; a flag records "", and "--log-dir="
  // also returns "" rather than the fallback.
  return it == given_.end() || it->second.empty() ? fallback : it->second.back();
}

std::vector<std::string> Arguments::Values(const std::string& name) const {
  auto it = given_.find(name);
  return it == given_.end() ? std::vector<std::string>() : it->second;
}

void Arguments::Fail(const std::string& what) {
  // Only the first failure is kept, so later messages cannot replace the earliest problem.
  if (error.empty()) error = "pagewright " + command + ": " + what;
}

namespace {

// Words not starting with '-' and the lone "-" are operands, and so is a dash followed by a digit,
// as in -12.
bool IsOperand(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return true;  // "-" names standard output
  return std::isdigit(static_cast<unsigned char>(arg[1])) != 0;  // a negative object id
}

}  // namespace

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const auto& c : candidates) {
    // Compared case-insensitively; the strict less-than keeps the earliest candidate on ties.
    const size_t d = EditDistance(AsciiLower(word), AsciiLower(c));
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // Up to a third of the word's length in edits, at least 1: "--bakup" (7 characters) allows 2, so
  // "--backup" at distance 1 is suggested.
  const size_t allowed = std::max<size_t>(1, word.size() / 3);
  return bestDistance <= allowed ? best : std::string();
}

Arguments ParseArguments(const std::string& command, const std::vector<std::string>& args,
                         const std::vector<OptionSpec>& options) {
  Arguments a;
  a.command = command;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" every word is an operand, even one starting with '-'.
    if (optionsEnded || IsOperand(arg)) {
      a.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // The name is everything before '=', or the whole word when there is none.
    const std::string name = arg.substr(0, equals);
    auto spec = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return name == o.name; });
    if (spec == options.end()) {
      std::vector<std::string> names;
      for (const auto& o : options) names.emplace_back(o.name);
      const std::string near = NearestWord(name, names);
      a.Fail("unknown option " + name + (near.empty() ? "" : " (did you mean " + near + "?)"));
      // Parsing goes on after an error, so later words are still sorted.
      continue;
    }
    if (!spec->takesValue) {
      if (equals != std::string::npos) a.Fail("option " + name + " takes no value");
      // A flag is recorded even when it wrongly had a value, as one empty entry per use.
      a.given_[name].push_back("");
    } else if (equals != std::string::npos) {
      a.given_[name].push_back(arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // The next word is taken as the value whatever it looks like, so "--set --advanced" stores
      // "--advanced".
      a.given_[name].push_back(args[++i]);
    } else {
      a.Fail("option " + name + " needs a value");
    }
  }
  return a;
}

}  // namespace pagewright::cli
