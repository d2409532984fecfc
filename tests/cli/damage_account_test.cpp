// Damaged copies of real files through every command: for a zeroed page of
// a table and for a file cut in half, check's account (its JSON tables and
// its "N expected, M recoverable (reasons)" lines), tables, scan and export
// agree on every table's expected and recoverable rows, and none of scan,
// tables, schema or export says "No damage found." or exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "support/builder/database_builder.h"
#include "support/cli_runner.h"
#include "support/corpus.h"
#include "support/json.h"

namespace pagewright {
namespace {

using testing::CommandRun;
using testing::RunPagewright;
using testing::ShellQuote;

// Expected and recoverable rows of one table; the defaulted == compares both fields, so maps of
// Rows compare whole.
struct Rows {
  long long expected = -1;  // -1: unknown
  long long recoverable = 0;
  friend bool operator==(const Rows&, const Rows&) = default;
};

// Lets failing comparisons print a table's counts in the text report's words.
std::ostream& operator<<(std::ostream& out, const Rows& r) {
  return out << r.expected << " expected, " << r.recoverable << " recoverable";
}

// Maps each table's name to its counts; a null expectedRows becomes -1, and a name listed twice
// keeps the later entry.
std::map<std::string, Rows> JsonTables(const testing::JsonValue& tables) {
  std::map<std::string, Rows> out;
  for (const auto& t : tables.array)
    out[t["name"].string] = Rows{t["expectedRows"].IsNull() ? -1 : t["expectedRows"].AsInt(),
                                 t["recoverableRows"].AsInt()};
  return out;
}

// The lines check prints under "User tables that will lose rows:".
std::vector<std::string> LosingLines(const std::string& checkText) {
  std::vector<std::string> lines;
  // in turns on at the heading, stays on while lines start with two spaces, and turns off at any
  // other line; the heading itself is not kept, and a repeated heading starts a new run.
  bool in = false;
  for (const std::string& line : testing::SplitLines(checkText)) {
    if (line == "User tables that will lose rows:") in = true;
    else if (in && line.rfind("  ", 0) == 0) lines.push_back(line);
    else in = false;
  }
  return lines;
}

// The first page the rows of the table with the most rows were read from,
// as `rows --provenance` gives it ("1:286").
std::string FirstPageOfLargestTable(const std::filesystem::path& file) {
  // Picks the table with the most recoverable rows; the strict > keeps the first in name order on
  // a tie and returns empty when no table has any rows.
  const CommandRun tables = RunPagewright("tables --json " + ShellQuote(file.string()));
  std::string largest;
  long long most = 0;
  for (const auto& [name, rows] : JsonTables(testing::ParseJson(tables.out)))
    if (rows.recoverable > most) most = rows.recoverable, largest = name;
  if (largest.empty()) return {};
  const CommandRun grid = RunPagewright("rows " + ShellQuote(file.string()) + " " + ShellQuote(largest) + " --provenance");
  const std::vector<std::string> lines = testing::SplitLines(grid.out);
  std::smatch m;
  // Captures the "file:page" field followed by one number field and a last field with no comma, at
  // line end; e.g. a line ending ",1:286,3,x" gives "1:286".
  static const std::regex kProvenance(R"(,(\d+:\d+),\d+,[^,]*\r?$)");
  // The line at index 2 is the one read; fewer than three lines, or no match, gives an empty
  // string, which the caller asserts against.
  if (lines.size() < 3 || !std::regex_search(lines[2], m, kProvenance)) return {};
  return m[1];
}

// Takes the bytes by value and returns the changed copy. The page number after the colon times
// 8192 is the offset: "1:286" gives 2342912. A page past the end leaves the bytes unchanged.
std::vector<uint8_t> ZeroPage(std::vector<uint8_t> bytes, const std::string& page) {
  const size_t at = std::stoul(page.substr(page.find(':') + 1)) * 8192;
  if (at + 8192 <= bytes.size()) std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 8192, 0);
  return bytes;
}

// Rows per table as the export's summary lines say them ("dbo.Orders: 788
// of 830 rows (...)" or "dbo.Region: 4 rows, ..."), and the rows its files
// hold (one JSON line per row).
std::map<std::string, long long> SummaryRows(const std::string& err) {
  std::map<std::string, long long> out;
  // Matches "name: N rows" or "name: N of M rows" and keeps N: "dbo.Orders: 788 of 830 rows (...)"
  // gives 788.
  static const std::regex kLine(R"(^(.+): (\d+)(?: of \d+)? rows)");
  for (const std::string& line : testing::SplitLines(err)) {
    std::smatch m;
    // Lines starting with "pagewright" are skipped, so the program's own messages are never read
    // as summaries.
    if (line.rfind("pagewright", 0) != 0 && std::regex_search(line, m, kLine)) out[m[1]] = std::stoll(m[2]);
  }
  return out;
}

// Counts lines across every file directly in the folder; with jsonl each line is one row.
long long LinesIn(const std::filesystem::path& folder) {
  long long lines = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) ++lines;
  }
  return lines;
}

// check's JSON tables are the account; tables (JSON and text), scan and export must agree with it,
// scan and tables must repeat check's losing lines on stderr, each of them and schema must exit 2,
// and none may print "No damage found.".
void ExpectEveryCommandAgrees(const build::TempFile& copy, const std::string& lostPage) {
  const std::string file = ShellQuote(copy.str());
  const CommandRun checkJson = RunPagewright("check " + file + " --json");
  // ASSERT: every later comparison is against this account.
  ASSERT_EQ(checkJson.exitCode, 2) << checkJson.err;
  const std::map<std::string, Rows> account = JsonTables(testing::ParseJson(checkJson.out)["tables"]);
  const std::vector<std::string> losing = LosingLines(RunPagewright("check " + file).out);
  ASSERT_FALSE(losing.empty()) << "the damage must cost a table rows";

  const CommandRun tables = RunPagewright("tables --json " + file);
  EXPECT_EQ(tables.exitCode, 2) << tables.err;
  EXPECT_EQ(JsonTables(testing::ParseJson(tables.out)), account);
  const CommandRun tablesText = RunPagewright("tables " + file);
  for (const auto& [name, rows] : account) {
    // An unknown count (-1) is written "expected unknown".
    const std::string expected = rows.expected < 0 ? "expected unknown" : std::to_string(rows.expected) + " expected";
    EXPECT_NE(tablesText.out.find(name + "\t" + expected + "\t" + std::to_string(rows.recoverable) + " recoverable\t"),
              std::string::npos)
        << name << "\n" << tablesText.out;
  }

  const CommandRun scan = RunPagewright("scan " + file);
  EXPECT_EQ(scan.exitCode, 2) << scan.err;
  // Each losing line must appear whole, newline included, in scan's and in tables' stderr.
  for (const std::string& line : losing) EXPECT_NE(scan.err.find(line + "\n"), std::string::npos) << line << scan.err;
  for (const std::string& line : losing) EXPECT_NE(tablesText.err.find(line + "\n"), std::string::npos) << line;

  const CommandRun schema = RunPagewright("schema " + file);
  EXPECT_EQ(schema.exitCode, 2) << schema.err;

  const std::filesystem::path out = copy.folder() / "export";
  const CommandRun exported =
      RunPagewright("export " + file + " --format jsonl --provenance --output " + ShellQuote(out.string()));
  EXPECT_EQ(exported.exitCode, 2) << exported.err;
  long long recoverable = 0;
  const std::map<std::string, long long> summary = SummaryRows(exported.err);
  for (const auto& [name, rows] : account) {
    recoverable += rows.recoverable;
    // A table missing from the summary counts as -1, which never equals a recoverable count.
    EXPECT_EQ(summary.count(name) ? summary.at(name) : -1, rows.recoverable) << name;
  }
  // One line per row, so the lines written equal the sum of recoverable rows over the account.
  EXPECT_EQ(LinesIn(out), recoverable);
  // Only the zeroed-page case passes a page; for the half-cut copy it is empty and this check is
  // skipped.
  if (!lostPage.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);)
        ASSERT_EQ(line.find("\"__page\":\"" + lostPage + "\""), std::string::npos) << "a row from the zeroed page";
    }
  }

  for (const CommandRun* run : {&tables, &tablesText, &scan, &schema, &exported})
    EXPECT_EQ((run->out + run->err).find("No damage found."), std::string::npos);
}

// Three named corpus files each get a copy with one page zeroed and a copy cut in half.
TEST(DamageAccount, EveryCommandGivesCheckAccountOfADamagedCopy) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  int files = 0;
  for (const auto& f : testing::CorpusFiles()) {
    if (f.file != "655_sampledbs_northwnd.mdf" && f.file != "706_mvc-music-store_MvcMusicStore.mdf" &&
        f.file != "661_EugeneSu0515_t4CodeTemplate_AdventureWorksLT2008_Data.mdf")
      continue;
    ++files;
    const std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
    {
      SCOPED_TRACE(f.file + ": a zeroed page of its largest table");
      // The page is chosen from the untouched file.
      const std::string page = FirstPageOfLargestTable(f.path);
      ASSERT_FALSE(page.empty());
      build::TempFile copy(ZeroPage(bytes, page), "zeroed.mdf");
      ExpectEveryCommandAgrees(copy, page);
    }
    {
      SCOPED_TRACE(f.file + ": cut in half");
      build::TempFile copy(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)),
                           "half.mdf");
      ExpectEveryCommandAgrees(copy, {});
    }
  }
  // Requires all three files to be found, so a missing one fails instead of passing with fewer
  // checks.
  EXPECT_EQ(files, 3);
}

}  // namespace
}  // namespace pagewright
