// pagewright: the headless shell of Korvane Pagewright.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"

namespace {

// This is the version --version prints.
constexpr const char* kVersion = "0.1.0";

// The shared scan options text is printed in the general usage and in the help of any command
// whose usage mentions "scan options".
constexpr const char* kScanOptions =
    "scan options:\n"
    "  --backup OLD_MDF        the backup file (default: MDF itself); a data file or a native backup (.bak)\n"
    "  --advanced              find a table's pages by object id instead of its allocation pages\n"
    "  --show-deleted          deleted (ghost) records count as rows\n"
    "  --show-advanced-deleted also records no slot points to (scan, tree, rows, script)\n"
    "  --sql2000               read the SQL Server 2000 system tables\n"
    "  --collation auto|NAME   the collation of character data (default: from the boot page)\n"
    "  --log-dir DIR           write the activity log into DIR (no log is written without it)\n"
    "  --snapshot FILE.KVSNAPDB  the backup file's mapping from a snapshot (scan, tree, rows, script)\n"
    "  --schema FILE.sql       a creation script whose tables give layouts to salvaged pages (export,\n"
    "                          schema, tables)\n"
    "  --salvage               also the pages of dropped and truncated tables and other pages no\n"
    "                          catalog entry owns, each as a table of its own (export, schema, tables)\n";

// One command: its name, what runs it, the options it takes beyond the
// shared scan options, and its help. Adding an option to a command is one
// line in its `options`; the command reads it with Arguments::Has / Value.
struct CommandSpec {
  // FindCommand matches this exactly and case-sensitively against the word after "pagewright".
  const char* name;
  // Called with the parsed arguments. Its return value becomes the process exit status.
  int (*run)(const pagewright::cli::Arguments&);
  // These are the only options ParseArguments accepts for this command. Anything else is a parse
  // error.
  std::vector<pagewright::cli::OptionSpec> options;
  // Printed after "usage: pagewright ". PrintCommandHelp also searches it for the words "scan
  // options".
  const char* usage;
  const char* text;
};

// The table is built once on the first call. Its order is the order of the usage listing and of
// the candidates for a misspelling suggestion.
const std::vector<CommandSpec>& Commands() {
  using namespace pagewright::cli;
  static const std::vector<CommandSpec> commands = {
      {"export", RunExport,
       Options({DataOptionSpecs(),
                {{"--tables", true}, {"--format", true}, {"--output", true}, {"--threads", true}, {"--only-deleted"},
                 {"--bom"}, {"--provenance"}, {"--schema", true}, {"--salvage"}}}),
       "export MDF [--tables T1,T2...] --format csv|sql|sqlite|jsonl --output PATH [--threads N] [--only-deleted] "
       "[--bom] [--provenance] [scan options]",
       "Writes every row of the tables (all user tables unless --tables names some), large values in full.\n"
       "  csv     a folder with one schema.table.csv per table (RFC 4180, UTF-8, header line; NULL is an\n"
       "          empty field, the empty string \"\"; binary 0x hex); --output - writes one table to stdout;\n"
       "          --bom starts each file with the UTF-8 byte order mark, for spreadsheet programs\n"
       "  jsonl   a folder with one schema.table.jsonl per table, one JSON object per row\n"
       "  sqlite  one SQLite database file, a table per source table named as in SQL Server (schema_table\n"
       "          where two schemas hold the name), with its primary key, NOT NULL, indexes and foreign keys\n"
       "  sql     one T-SQL script that re-creates the tables and their rows\n"
       "With --show-deleted every row carries a __deleted column; --only-deleted writes only the deleted rows.\n"
       "With --provenance every row says where it was read: __page (file:page), __slot, and __damage (what\n"
       "its page failed: checksum, torn page, header; empty when it passed; see the README for the rest).\n"
       "Standard output gets each statement or page as soon as it is made. One summary line per table on\n"
       "stderr: '165 of 830 rows (665 lost: ...)' when rows the catalog counts were lost.\n"
       "Exit status: 0 everything read without damage, 2 written but damage counted, 1 failed; 130 or 143\n"
       "when SIGINT or SIGTERM stopped it and 141 when standard output was closed (the output being\n"
       "written is removed, the ones complete stay).\n"},
      {"schema", RunSchema, Options({DataOptionSpecs(), {{"--tables-only"}, {"--schema", true}, {"--salvage"}}}),
       "schema MDF [TABLE...] [--tables-only] [scan options]",
       "The T-SQL that re-creates the database without its rows, as the sql export writes it: schemas,\n"
       "tables with keys, defaults and checks, indexes, foreign keys, then the functions, views, procedures\n"
       "and triggers as stored (with TABLE names: those tables and their triggers). --tables-only: the\n"
       "CREATE TABLE and CREATE INDEX statements alone.\n"},
      {"tables", RunTables, Options({DataOptionSpecs(), {{"--json"}, {"--schema", true}, {"--salvage"}}}), "tables MDF [--json] [scan options]",
       "Every user table, tab-separated: its name, the rows the catalog expects ('830 expected', or\n"
       "'expected unknown'), the rows an export recovers ('788 recoverable') and its data pages. The\n"
       "tables that lose rows are named on stderr as check names them; exit 2 when one does.\n"},
      {"scan", RunScan, ScanOptionSpecs(), "scan MDF [scan options]",
       "Scans MDF as the Open command does; log lines, then the object tree. The tables that lose rows\n"
       "('dbo.Orders: 830 expected, 788 recoverable (1 page zeroed: (1:324))') and the damage follow on\n"
       "stderr; exit 2 when anything was lost or damaged.\n"},
      {"tree", RunTree, ScanOptionSpecs(), "tree MDF [scan options]", "The object tree with every table expanded.\n"},
      {"rows", RunRows, Options({ScanOptionSpecs(), {{"--page", true}, {"--provenance"}}}),
       "rows MDF TABLE [--page N] [--provenance] [scan options]",
       "Grid page N of a table as CSV, after its page label. --provenance: the window's last three grid\n"
       "columns, __page (file:page), __slot and __damage (what the row's page failed; empty when nothing).\n"},
      {"script", RunScript, ScanOptionSpecs(), "script MDF NAME [scan options]",
       "The SQL text of a view, procedure, function, trigger, default, key or constraint.\n"},
      {"snapshot", RunSnapshot, Options({ScanOptionSpecs(), {{"--force"}}}),
       "snapshot save MDF OUT.KVSNAPDB [--force] [scan options]",
       "Scans and saves the snapshot; never over a file of the database, and over a file that is not a\n"
       "snapshot only with --force.\n"},
      {"info", RunInfo, BackupOptionSpecs(), "info FILE", "Database name, version, collation and page count.\n"},
      {"catalog", RunCatalog, Options({BackupOptionSpecs(), {{"--sql2000"}}}), "catalog FILE [--sql2000]",
       "The tables, columns, keys and modules the catalog holds.\n"},
      {"dump", RunDump, Options({BackupOptionSpecs(), {{"--data"}, {"--deleted"}}}), "dump FILE OBJECT_ID|TABLE [--data] [--deleted]",
       "The records of the pages mapped under an object id (or a table's name, with --data).\n"},
      {"check", RunCheck, Options({BackupOptionSpecs(), {{"--json"}}}), "check MDF [--json]",
       "Verifies every page of every file; damaged pages by object, and the tables that lose rows.\n"
       "Exit status: 0 clean, 2 damage found, 1 the check failed.\n"},
      {"page", RunPage, Options({BackupOptionSpecs(), {{"--hex"}}}), "page MDF FILE:PAGE [--hex]",
       "One page: header fields, slot array, every record decoded.\n"},
  };
  return commands;
}

// A linear exact match. It returns null for an unknown name, and callers pass that to
// UnknownCommand.
const CommandSpec* FindCommand(const std::string& name) {
  for (const auto& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// "pagewright: unknown command 'exprt' (did you mean export?)"
int UnknownCommand(const std::string& name) {
  std::vector<std::string> names;
  for (const auto& c : Commands()) names.emplace_back(c.name);
  // "help" is handled in main rather than in the table, so it is added by hand to be suggestible.
  names.emplace_back("help");
  // An empty result means no name was close enough, and then no suggestion is printed.
  const std::string near = pagewright::cli::NearestWord(name, names);
  std::fprintf(stderr, "pagewright: unknown command '%s'%s\n", name.c_str(),
               near.empty() ? "" : (" (did you mean " + near + "?)").c_str());
  std::fprintf(stderr, "Run 'pagewright --help' for the list of commands.\n");
  return 1;
}

// Goes to stderr when no command was given, which exits 1, and to stdout for --help and help,
// which exit 0.
void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: pagewright COMMAND [ARGS]\n       pagewright help COMMAND\ncommands:\n");
  for (const auto& c : Commands()) std::fprintf(out, "  %s\n", c.usage);
  std::fprintf(out, "%s%s", kScanOptions, pagewright::cli::kBackupOptionsHelp);
  std::fprintf(out, "Every option takes its value as --option VALUE or --option=VALUE.\n");
}

void PrintCommandHelp(const CommandSpec& c) {
  std::printf("usage: pagewright %s\n%s", c.usage, c.text);
  // For example, "tree MDF [scan options]" gets the scan options text appended, while "info FILE"
  // does not.
  if (std::strstr(c.usage, "scan options") != nullptr) std::printf("%s", kScanOptions);
  std::printf("%s", pagewright::cli::kBackupOptionsHelp);
}

}  // namespace

int main(int argc, char** argv) {
  // With no command at all, the usage goes to stderr as an error.
  if (argc < 2) {
    PrintUsage(stderr);
    return 1;
  }
  std::string command = argv[1];
  // Everything after the command word, including options, is handed to the command.
  std::vector<std::string> args(argv + 2, argv + argc);
  // The global flags are checked before any command lookup, so "--help" is never taken for a
  // command name.
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("pagewright %s\n", kVersion);
    return 0;
  }
  if (command == "help") {
    if (args.empty()) {
      PrintUsage(stdout);
      return 0;
    }
    // "help NAME" prints that command's help, or gives the unknown-command message and exit 1.
    const CommandSpec* c = FindCommand(args[0]);
    if (c == nullptr) return UnknownCommand(args[0]);
    PrintCommandHelp(*c);
    return 0;
  }
  const CommandSpec* c = FindCommand(command);
  if (c == nullptr) return UnknownCommand(command);
  // A --help or -h anywhere before "--" prints the help and exits 0 before parsing. Because of
  // that, help is shown even when other options would fail to parse, while after "--" these words
  // are left as operands.
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      PrintCommandHelp(*c);
      return 0;
    }
  }
  // Options are validated against this command's own specs, so the same flag can be valid for one
  // command and an error for another.
  pagewright::cli::Arguments parsed = pagewright::cli::ParseArguments(command, args, c->options);
  // The usage is stored so that Misuse, called from inside the command, can print it.
  parsed.usage = c->usage;
  // A parse error stops the run with the message and the usage, and the command is never called.
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    std::fprintf(stderr, "usage: pagewright %s\n", c->usage);
    return 1;
  }
  return c->run(parsed);
}
