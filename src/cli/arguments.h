// The command line of every command, parsed in one place.
//
// Each command lists the options it takes in its entry of the command table
// (main.cpp): a name and whether it takes a value. Adding an option to a
// command is one line there; the command then asks Arguments for it by
// name. Every option is accepted as `--name value` and as `--name=value`;
// `--` ends the options (what follows is operands even when it begins with
// a dash), and `-` alone or a negative number is an operand.
//
// The parser also owns the wording of every usage mistake, so that one kind
// of mistake reads the same in every command:
//   pagewright COMMAND: unknown option --tabels (did you mean --tables?)
//   pagewright COMMAND: option --output needs a value
//   pagewright COMMAND: option --json takes no value
#ifndef PAGEWRIGHT_CLI_ARGUMENTS_H_
#define PAGEWRIGHT_CLI_ARGUMENTS_H_

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace pagewright::cli {

struct OptionSpec {
  const char* name;  // "--tables"
  bool takesValue = false;
};

// The options the scanning commands share (the recovery options dialog's),
// and the subset the data commands take.
const std::vector<OptionSpec>& ScanOptionSpecs();
const std::vector<OptionSpec>& DataOptionSpecs();

class Arguments {
 public:
  std::string command;  // for messages: "export", "snapshot"
  std::string usage;    // the command's usage line, without "pagewright "
  std::vector<std::string> operands;
  std::string error;  // the first mistake, worded for the user; empty when none

  bool Has(const std::string& name) const { return given_.count(name) != 0; }
  // The option's value (the last one given), or `fallback`.
  std::string Value(const std::string& name, const std::string& fallback = {}) const;
  // Every value given to a repeatable option, in order.
  std::vector<std::string> Values(const std::string& name) const;

  // Records a usage mistake of the command (the first one is kept).
  void Fail(const std::string& what);

 private:
  friend Arguments ParseArguments(const std::string&, const std::vector<std::string>&,
                                  const std::vector<OptionSpec>&);
  std::map<std::string, std::vector<std::string>> given_;
};

Arguments ParseArguments(const std::string& command, const std::vector<std::string>& args,
                         const std::vector<OptionSpec>& options);

// Concatenates option lists: a command's own options after the shared ones.
std::vector<OptionSpec> Options(std::initializer_list<std::vector<OptionSpec>> lists);

// The candidate nearest `word` by edit distance when it is near enough to be
// a likely typing slip (at most a third of its letters, at least one);
// empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace pagewright::cli

#endif  // PAGEWRIGHT_CLI_ARGUMENTS_H_
