// Salvage through the command line on real files: a copy of each corpus
// file whose system tables were zeroed (user pages whole) exported as a
// user would, with and without the creation script kept beside it, against
// the rows the intact file exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/corpus.h"
#include "support/json.h"
#include "support/builder/database_builder.h"

namespace pagewright {
namespace {

using testing::CommandRun;
using testing::JsonValue;
using testing::RunPagewright;
using testing::ShellQuote;

constexpr size_t kPage = 8192;

// Every page of a system table (object id below 100, index id below 256 in
// its header) zeroed: the catalog is gone, the user tables' pages are whole.
std::vector<uint8_t> WithoutCatalog(std::vector<uint8_t> bytes) {
  for (size_t at = 0; at + kPage <= bytes.size(); at += kPage) {
    const uint32_t object = bytes[at + 24] | bytes[at + 25] << 8 | bytes[at + 26] << 16 |
                            static_cast<uint32_t>(bytes[at + 27]) << 24;
    const unsigned index = bytes[at + 6] | bytes[at + 7] << 8;
    if (bytes[at + 1] == 1 && object > 0 && object < 100 && index < 256)
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + kPage), 0);
  }
  return bytes;
}

// A row as the tuple of its values, column names left out (salvaged
// tables name their columns column_1...), and its __damage mark.
struct ExportedRow {
  std::string values;
  std::string damage;
};

std::string ValueText(const JsonValue& v) {
  char number[40];
  switch (v.kind) {
    case JsonValue::Kind::kNull: return "n";
    case JsonValue::Kind::kBool: return v.boolean ? "t" : "f";
    case JsonValue::Kind::kNumber:
      std::snprintf(number, sizeof number, "%.17g", v.number);
      return std::string("#") + number;
    case JsonValue::Kind::kString: return "s" + v.string;
    default: return "?";
  }
}

std::vector<ExportedRow> ExportedRows(const std::filesystem::path& folder) {
  std::vector<ExportedRow> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      const JsonValue row = testing::ParseJson(line);
      ExportedRow r;
      for (const auto& [name, value] : row.object) {
        if (name == "__damage") r.damage = value.string;
        if (name.rfind("__", 0) == 0) continue;
        r.values += ValueText(value) + '\x1f';
      }
      out.push_back(std::move(r));
    }
  }
  return out;
}

struct Yield {
  size_t intact = 0, correct = 0, marked = 0, wrong = 0;
};

// Each exported row matched once against the intact rows.
Yield Compare(const std::vector<ExportedRow>& intact, const std::vector<ExportedRow>& got) {
  std::map<std::string, int> left;
  for (const ExportedRow& r : intact) ++left[r.values];
  Yield y;
  y.intact = intact.size();
  for (const ExportedRow& r : got) {
    if (auto it = left.find(r.values); it != left.end() && it->second > 0) {
      --it->second;
      ++y.correct;
    } else {
      ++(r.damage.empty() ? y.wrong : y.marked);
    }
  }
  return y;
}

CommandRun Export(const std::filesystem::path& file, const std::filesystem::path& out, const std::string& extra = {}) {
  return RunPagewright("export " + ShellQuote(file.string()) + " --format jsonl --provenance --output " +
                       ShellQuote(out.string()) + extra);
}

// Without the catalog every user table's rows come back from its pages,
// read with the layout inferred from its records (over the corpus at least
// nine in ten exactly, the others marked, none unmarked and wrong); with the creation
// script every row exactly. The export says the loss: never exit 0.
TEST(SalvageCommand, FileWithoutCatalogGivesItsRowsBackFromThePages) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  size_t files = 0, intactRows = 0, correctRows = 0;
  for (const testing::CorpusFile& f : testing::CorpusFiles()) {
    if (f.version < 611 || f.tables.empty()) continue;
    SCOPED_TRACE(f.file);
    const build::TempFile work(WithoutCatalog(build::ReadFileBytes(f.path)), "damaged.mdf");
    const std::filesystem::path copy = work.path();
    const CommandRun intactRun = Export(f.path, work.folder() / "intact");
    ASSERT_EQ(intactRun.exitCode, 0) << intactRun.err;
    const std::vector<ExportedRow> intact = ExportedRows(work.folder() / "intact");
    if (intact.empty()) continue;
    ++files;

    const CommandRun run = Export(copy, work.folder() / "bare");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("the catalog has lost tables"), std::string::npos) << run.err;
    const Yield bare = Compare(intact, ExportedRows(work.folder() / "bare"));
    EXPECT_EQ(bare.wrong, 0u);
    intactRows += bare.intact;
    correctRows += bare.correct;

    std::filesystem::path script = f.path;
    script.replace_extension(".sql");
    if (!std::filesystem::exists(script)) continue;
    const CommandRun withScript = Export(copy, work.folder() / "script", " --schema " + ShellQuote(script.string()));
    EXPECT_EQ(withScript.exitCode, 2) << withScript.err;
    EXPECT_NE(withScript.err.find("creation script"), std::string::npos) << withScript.err;
    const Yield scripted = Compare(intact, ExportedRows(work.folder() / "script"));
    EXPECT_EQ(scripted.correct, scripted.intact);
    EXPECT_EQ(scripted.wrong, 0u);
  }
  EXPECT_GT(files, 0u);
  // Small tables of few records give inference little to go by: the figure
  // holds over the corpus, not for each file.
  EXPECT_GE(correctRows * 10, intactRows * 9) << correctRows << " of " << intactRows;
}

}  // namespace
}  // namespace pagewright
