// The command line's conventions, the same in every command: files that
// cannot be read are one line naming the path, options take their value
// both ways, mistyped commands, options and names get a suggestion, reading
// commands leave no file behind, and a damaged copy of a real database is
// said damaged (never "No damage found.", never exit 0) by every command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "support/builder/database_builder.h"
#include "support/builder/example_database.h"
#include "support/cli_runner.h"
#include "support/corpus.h"

namespace pagewright {
namespace {

namespace fs = std::filesystem;
using testing::CommandRun;
using testing::RunPagewright;
using testing::ShellQuote;

// The limit passed to every RunPagewright call in this file, one value for every command.
constexpr int kTimeLimit = 120;

// Every command with the operands it needs after the database file.
const std::vector<std::pair<std::string, std::string>> kCommands = {
    {"info", ""},         {"catalog", ""},       {"scan", ""},
    {"tree", ""},         {"rows", " dbo.Orders"}, {"script", " dbo.CustomerOrders"},
    {"snapshot save", " out.KVSNAPDB"},           {"dump", " 7"},
    {"check", ""},        {"page", " 1:1"},     {"export", " --format csv --output out"},
    {"schema", ""},       {"tables", ""},
};

// Builds "command <quoted file><operands>"; each operand string carries its own leading space, so
// {"info", ""} leaves nothing after the file and {"dump", " 7"} gives "dump <quoted file> 7".
std::string Invocation(const std::pair<std::string, std::string>& command, const std::string& file) {
  return command.first + " " + ShellQuote(file) + command.second;
}

// Names only, from this one folder and not below it; tests compare them before and after a run to
// prove nothing was written.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

TEST(FileErrors, EveryCommandSaysOneLineWithThePathAndExitsOne) {
  // 20000 bytes is more than one page, so this file passes the size test and must be refused for
  // its content, unlike short.mdf.
  build::TempFile text(std::vector<uint8_t>(20000, 'x'), "notes.mdf");
  const fs::path folder = text.folder();
  build::WriteFileBytes(folder / "empty.mdf", {});
  build::WriteFileBytes(folder / "short.mdf", std::vector<uint8_t>(100, 'y'));
  // A directory whose name looks like a database file.
  fs::create_directory(folder / "folder.mdf");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"absent.mdf", "no such file"},
      {"empty.mdf", "empty file, not a database file"},
      {"short.mdf", "shorter than one 8192-byte page, not a database file"},
      {"folder.mdf", "is a directory, not a database file"},
      {"notes.mdf", "not a database file (no page of it belongs to a system table)"},
  };
  for (const auto& command : kCommands) {
    for (const auto& [file, reason] : cases) {
      SCOPED_TRACE(Invocation(command, file));
      CommandRun run = RunPagewright(Invocation(command, file), folder.string(), kTimeLimit);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "pagewright: " + file + ": " + reason + "\n");
      EXPECT_TRUE(run.out.empty()) << run.out;
    }
  }
  // Afterwards only the four inputs remain: neither snapshot save nor export, though given output
  // names, left a file, and absent.mdf was never created.
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"notes.mdf", "empty.mdf", "short.mdf", "folder.mdf"}))
      << "nothing written beside the inputs";
}

TEST(FileErrors, AFileWithoutReadPermissionIsSaidSo) {
  // Root can read a file whatever its permission bits, so the test cannot be made to fail that way
  // and is skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a file cannot be made unreadable";
  build::TempFile locked;
  build::ExampleDatabase().WriteTo(locked.path());
  // No permission bits at all, so the owner cannot read the file.
  fs::permissions(locked.path(), fs::perms::none);
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command.first);
    CommandRun run = RunPagewright(Invocation(command, locked.str()), locked.folder().string(), kTimeLimit);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "pagewright: " + locked.str() + ": permission denied\n");
  }
  // EXPECT failures do not end the test, so this restore still runs after a failing command; an
  // ASSERT in the loop would skip it.
  fs::permissions(locked.path(), fs::perms::owner_all);
}

// Each test gets a fresh Example.mdf written into db_'s temporary folder, and Run executes there,
// so command lines can name the file bare.
class ExampleCommands : public ::testing::Test {
 protected:
  void SetUp() override { build::ExampleDatabase().WriteTo(db_.path()); }
  CommandRun Run(const std::string& args) { return RunPagewright(args, db_.folder().string(), kTimeLimit); }
  // Constructed with the fixture, before SetUp writes the database to its path.
  build::TempFile db_{"Example.mdf"};
};

// Each pair runs one command with the option values as separate arguments and joined by '='; both
// must exit 0 with identical stdout. Then a value on a flag, an option at the end with no value,
// and --page=0 must each exit 1 with its message.
TEST_F(ExampleCommands, EveryOptionTakesItsValueAfterAnEqualsSignOrAsTheNextArgument) {
  const std::pair<std::string, std::string> pairs[] = {
      {"export Example.mdf --tables dbo.Orders --format csv --output -",
       "export Example.mdf --tables=dbo.Orders --format=csv --output=-"},
      {"rows Example.mdf dbo.Orders --page 1", "rows Example.mdf dbo.Orders --page=1"},
      {"tables Example.mdf --collation Latin1_General_CI_AS", "tables Example.mdf --collation=Latin1_General_CI_AS"},
      {"tree Example.mdf --backup Example.mdf", "tree Example.mdf --backup=Example.mdf"},
  };
  for (const auto& [spaced, joined] : pairs) {
    SCOPED_TRACE(joined);
    CommandRun a = Run(spaced), b = Run(joined);
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(b.exitCode, a.exitCode) << b.err;
    EXPECT_EQ(b.out, a.out);
  }
  CommandRun flag = Run("tables Example.mdf --json=yes");
  EXPECT_EQ(flag.exitCode, 1);
  EXPECT_NE(flag.err.find("pagewright tables: option --json takes no value\n"), std::string::npos) << flag.err;
  // --page is the last argument, so it has no value to take.
  CommandRun missing = Run("rows Example.mdf dbo.Orders --page");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("pagewright rows: option --page needs a value\n"), std::string::npos) << missing.err;
  CommandRun page = Run("rows Example.mdf dbo.Orders --page=0");
  EXPECT_EQ(page.exitCode, 1);
  // Only the start of the message is checked.
  EXPECT_NE(page.err.find("option --page: '0' is not a number from 1"), std::string::npos) << page.err;
}

// A near miss gets "did you mean" with one name; the usage is not printed.
TEST_F(ExampleCommands, MistypedCommandsAndOptionsGetASuggestionNotTheWholeUsage) {
  CommandRun command = Run("exprt Example.mdf");
  EXPECT_EQ(command.exitCode, 1);
  EXPECT_EQ(command.err,
            "pagewright: unknown command 'exprt' (did you mean export?)\n"
            "Run 'pagewright --help' for the list of commands.\n");
  // A name close to no command gets only the two lines, with no suggestion.
  CommandRun far = Run("frobnicate");
  EXPECT_EQ(far.err, "pagewright: unknown command 'frobnicate'\nRun 'pagewright --help' for the list of commands.\n");
  CommandRun help = Run("help exprot");
  EXPECT_NE(help.err.find("(did you mean export?)"), std::string::npos) << help.err;
  // A misspelt option of a known command names the command and suggests the option.
  CommandRun option = Run("export Example.mdf --tabels dbo.Orders --format csv --output -");
  EXPECT_EQ(option.exitCode, 1);
  EXPECT_NE(option.err.find("pagewright export: unknown option --tabels (did you mean --tables?)\n"),
            std::string::npos) << option.err;
  CommandRun scanOption = Run("scan Example.mdf --show-deletd");
  EXPECT_NE(scanOption.err.find("unknown option --show-deletd (did you mean --show-deleted?)"), std::string::npos)
      << scanOption.err;
}

// Each spelling of a table name, unqualified, in other case, or bracketed, must give the same
// output as the canonical name; a misspelling must exit 1 and suggest the closest name.
TEST_F(ExampleCommands, NamesAreForgivenInEveryCommandThatTakesOne) {
  const std::string rows = Run("rows Example.mdf dbo.Orders").out;
  ASSERT_FALSE(rows.empty());
  // The single quotes pass the brackets to the program unchanged through the shell.
  for (const std::string name : {"Orders", "dbo.orders", "ORDERS", "'[dbo].[Orders]'"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run("rows Example.mdf " + name).out, rows);
  }
  const std::string script = Run("script Example.mdf dbo.CustomerOrders").out;
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(Run("script Example.mdf customerorders").out, script);
  EXPECT_EQ(Run("script Example.mdf '[dbo].[CustomerOrders]'").out, script);
  const std::string schema = Run("schema Example.mdf dbo.Orders").out;
  EXPECT_EQ(Run("schema Example.mdf orders").out, schema);
  // Each command that takes a table name must give the same "no table named" line.
  for (const std::string command : {"rows Example.mdf Ordrs", "export Example.mdf --tables Ordrs --format csv --output -",
                                    "schema Example.mdf Ordrs", "dump Example.mdf Ordrs"}) {
    SCOPED_TRACE(command);
    CommandRun miss = Run(command);
    EXPECT_EQ(miss.exitCode, 1);
    EXPECT_NE(miss.err.find("pagewright: no table named Ordrs; did you mean dbo.Orders?\n"), std::string::npos)
        << miss.err;
  }
  // A name missing its last letter must still find the view.
  CommandRun view = Run("script Example.mdf CustomerOrder");
  EXPECT_NE(view.err.find("did you mean dbo.CustomerOrders?"), std::string::npos) << view.err;
}

// Each reading command must leave the folder holding only Example.mdf; with --log-dir one file
// whose name starts with the log prefix is written there, and a folder that does not exist ends
// the run with exit 1.
TEST_F(ExampleCommands, ReadingCommandsWriteNoLogUnlessALogFolderIsGiven) {
  for (const std::string command :
       {"scan Example.mdf", "tree Example.mdf", "rows Example.mdf dbo.Orders", "script Example.mdf dbo.CustomerOrders",
        "tables Example.mdf", "schema Example.mdf", "check Example.mdf", "info Example.mdf"}) {
    SCOPED_TRACE(command);
    CommandRun run = Run(command);
    EXPECT_NE(run.exitCode, 1) << run.err;  // check finds the builder's pages without protection: 2
    EXPECT_FALSE(run.out.empty());
    // Checked after every command, so the trace names the first one that left a file.
    EXPECT_EQ(FilesIn(db_.folder()), std::set<std::string>{"Example.mdf"});
  }
  // Only this TempFile's folder is used, as the place the log must appear.
  build::TempFile logs("unused");
  CommandRun logged = Run("tree Example.mdf --log-dir=" + ShellQuote(logs.folder().string()));
  EXPECT_EQ(logged.exitCode, 0) << logged.err;
  size_t written = 0;
  for (const auto& e : fs::directory_iterator(logs.folder()))
    written += e.path().filename().string().rfind("KorvaneVellumdb_log_", 0) == 0;
  EXPECT_EQ(written, 1u);
  // Here the folder is given as the next argument rather than after '='.
  CommandRun nowhere = Run("scan Example.mdf --log-dir /nonexistent/logs");
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_EQ(nowhere.err, "pagewright: /nonexistent/logs: no such folder for the activity log\n");
}

// Damaged copies of a real database (Northwind 2008): what every command
// says of them.
class DamagedNorthwind : public ::testing::Test {
 protected:
  // Copies the bytes of one named corpus file; if it is absent, GTEST_SKIP in SetUp skips the test
  // body as well.
  void SetUp() override {
    for (const auto& f : testing::CorpusFiles())
      if (f.file == "655_sampledbs_northwnd.mdf") original_ = build::ReadFileBytes(f.path);
    if (original_.empty()) GTEST_SKIP() << "the corpus (655_sampledbs_northwnd.mdf) is not there";
  }
  // Runs in file_'s folder, so each test names its damaged copy bare.
  CommandRun Run(const std::string& args) { return RunPagewright(args, file_.folder().string(), kTimeLimit); }
  std::vector<uint8_t> original_;
  build::TempFile file_{"damaged.mdf"};
};

// With the boot page zeroed, info must exit 2 and infer the version and collation; scan must
// report losses; rows read from the damaged copy must equal those from an untouched copy; check
// must name the unreadable boot page.
TEST_F(DamagedNorthwind, ADestroyedBootPageIsSaidAndTheIdentityInferredFromTheCatalog) {
  std::vector<uint8_t> bytes = original_;
  // Zeroes bytes 9 * 8192 up to 10 * 8192, all of page 9, the page that the expected messages name
  // as (1:9).
  std::fill(bytes.begin() + 9 * 8192, bytes.begin() + 10 * 8192, uint8_t{0});
  file_.Write(bytes);
  CommandRun info = Run("info damaged.mdf");
  EXPECT_EQ(info.exitCode, 2);
  EXPECT_EQ(info.out,
            "Database name: unknown (boot page unreadable: wrong page number)\n"
            "Database version:  SQL Server 2005 or later (inferred from the system tables)\n"
            "Collation Type: Latin1_General_CI_AI (inferred from the columns' collations)\n"
            "Pages: 416\n");
  EXPECT_EQ(info.err, "pagewright: damaged.mdf: Boot page unreadable (1:9): wrong page number; the database name is "
                      "unknown, its version and collation are inferred.\n");
  CommandRun scan = Run("scan damaged.mdf");
  EXPECT_EQ(scan.exitCode, 2);
  EXPECT_NE(scan.out.find("Database version:  SQL Server 2005 or later (inferred from the system tables)"),
            std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("Scanning process completed with losses:"), std::string::npos) << scan.out;
  EXPECT_EQ(scan.err.find("No damage found."), std::string::npos) << scan.err;
  // The rows read with the inferred collation are those of the sound file.
  build::TempFile sound(original_, "sound.mdf");
  EXPECT_EQ(Run("rows damaged.mdf dbo.Customers").out,
            RunPagewright("rows sound.mdf dbo.Customers", sound.folder().string(), kTimeLimit).out);
  CommandRun check = Run("check damaged.mdf");
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_NE(check.out.find("Database: unknown (boot page unreadable: wrong page number)\n"), std::string::npos);
}

// The first MiB is overwritten with seeded random bytes; info must exit 2 and call the name
// unknown, and every command other than page and dump must exit nonzero without "No damage
// found.".
TEST_F(DamagedNorthwind, AnEncryptedHeadNeverPrintsGarbageAsTheName) {
  std::vector<uint8_t> bytes = original_;
  // A fixed seed gives the same bytes on every run; std::mt19937's sequence is fixed by the
  // standard.
  std::mt19937 random(24);
  // Stops at 1 << 20 bytes or at the end of the file, whichever comes first; the cast keeps the
  // low byte of each draw.
  for (size_t i = 0; i < (1u << 20) && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random());
  file_.Write(bytes);
  CommandRun info = Run("info damaged.mdf");
  EXPECT_EQ(info.exitCode, 2);
  EXPECT_EQ(testing::SplitLines(info.out).front(), "Database name: unknown (boot page unreadable: checksum mismatch)");
  for (const auto& command : kCommands) {
    if (command.first == "page" || command.first == "dump") continue;  // they show what is there
    SCOPED_TRACE(command.first);
    CommandRun run = Run(Invocation(command, "damaged.mdf"));
    EXPECT_NE(run.exitCode, 0) << "a file whose first MiB is gone is never sound";
    EXPECT_EQ((run.out + run.err).find("No damage found."), std::string::npos);
  }
}

// Of a file cut in half, every command but four inspecting ones must exit nonzero and never print
// "No damage found."; all of them but check must say the file is shorter than its allocation maps,
// and scan must report one loss.
TEST_F(DamagedNorthwind, AFileCutInHalfIsNeverSaidSoundByAnyCommand) {
  // With the 416 pages info reports for this file, half keeps 208 whole pages.
  file_.Write(std::vector<uint8_t>(original_.begin(), original_.begin() + static_cast<long>(original_.size() / 2)));
  for (const auto& command : kCommands) {
    if (command.first == "info" || command.first == "catalog" || command.first == "page" || command.first == "dump")
      continue;  // they inspect, and say nothing of damage
    SCOPED_TRACE(command.first);
    CommandRun run = Run(Invocation(command, "damaged.mdf"));
    EXPECT_NE(run.exitCode, 0) << run.err;
    EXPECT_EQ((run.out + run.err).find("No damage found."), std::string::npos) << run.err;
    // check reports the loss in its own words, so only the other commands are held to this line.
    if (command.first != "check")
      EXPECT_NE(run.err.find("is shorter than its allocation maps"), std::string::npos) << run.err;
  }
  CommandRun scan = Run("scan damaged.mdf");
  EXPECT_EQ(scan.exitCode, 2);
  EXPECT_NE(scan.err.find("Damage: 1 loss said above."), std::string::npos) << scan.err;
}

}  // namespace
}  // namespace pagewright
