// Losses the shell would otherwise pass over in silence, said on standard
// error: secondary files not found, a file shorter than its allocation maps,
// a table whose allocation pages give no rows while pages carrying its id
// hold records, dump of an object id without pages or of a name.
#include <gtest/gtest.h>

#include <filesystem>

#include "pagestore/page_check.h"
#include "records/record_enumeration.h"
#include "support/builder/catalog_builder.h"
#include "support/cli_runner.h"
#include "support/corpus.h"
#include "support/read_fixture.h"

namespace pagewright {
namespace {

using testing::RunPagewright;
using testing::ShellQuote;

// Returns the first corpus file whose name starts with `prefix`. It throws if none matches, which
// fails the calling test.
const testing::CorpusFile& CorpusFileNamed(const std::string& prefix) {
  for (const auto& f : testing::CorpusFiles())
    if (f.file.rfind(prefix, 0) == 0) return f;
  throw std::runtime_error("no corpus file " + prefix);
}

// Every scan writes its logs into the temp file's own folder, so they stay beside the file under
// test.
std::string ScanArgs(const build::TempFile& file) {
  return ShellQuote(file.str()) + " --log-dir " + ShellQuote(file.folder().string());
}

// 300 rows at 100 per page give 3 data pages. The IAM page is rebuilt with no entries, and the
// first data page is zeroed, leaving `left` = 2 pages that still hold rows.
TEST(Losses, TableWithoutAllocatedRowsPointsToTheAdvancedMode) {
  build::CatalogBuilder b;
  build::TableDef t;
  t.name = "Items";
  t.columns = {build::IntColumn("Id", false), build::VarcharColumn("Name", 20)};
  for (int i = 0; i < 300; ++i) t.rows.push_back({build::IntValue(i), build::TextValue("n" + std::to_string(i))});
  t.rowsPerPage = 100;
  b.AddTable(t);
  build::DatabaseBuilder db = b.Build();
  const build::BuiltTable& items = b.built().at("dbo.Items");
  ASSERT_GE(items.dataPages.size(), 2u);
  // The IAM page lost what it listed and the first data page (where the
  // page chain starts) is zeroed: standard mode finds no page.
  std::vector<uint8_t> iam = build::IamPageBytes(items.iamPage, items.pageKey, {});
  // The rebuilt IAM page gets the top 16 bits of the table's allocation unit id written at byte 6,
  // as a little-endian value.
  StoreLittleEndian<uint16_t>(iam.data() + 6, static_cast<uint16_t>(items.allocationUnitId >> 48));
  db.SetPage(items.iamPage, iam);
  db.SetPage(items.dataPages.front(), std::vector<uint8_t>(kPageSize, 0));
  const size_t left = items.dataPages.size() - 1;
  build::TempFile file(db.Build());

  testing::CommandRun standard = RunPagewright("rows " + ScanArgs(file) + " dbo.Items");
  // Exit 2 is expected even though the standard mode lists nothing. The message must give the
  // count of pages that carry the table's id and hold records.
  ASSERT_EQ(standard.exitCode, 2) << "the rows shown are not all the table holds: " << standard.err;
  EXPECT_EQ(testing::SplitLines(standard.out).size(), 2u) << standard.out;  // page label and headings
  EXPECT_NE(standard.err.find("pagewright: Table dbo.Items gave no rows through its allocation pages, but " +
                              std::to_string(left) +
                              " data pages carrying its id hold records; the advanced mode (--advanced) reads them."),
            std::string::npos)
      << standard.err;

  testing::CommandRun advanced = RunPagewright("rows " + ScanArgs(file) + " dbo.Items --advanced");
  // The advanced mode finds the pages by their id. The output is the 2 heading lines plus 100 rows
  // for each surviving page, so 202 with `left` = 2.
  EXPECT_EQ(testing::SplitLines(advanced.out).size(), 2 + 100 * left);
  EXPECT_EQ(advanced.err.find("gave no rows"), std::string::npos) << advanced.err;
}

// The last 40 pages are cut off. The expected lost pages are those past the cut that the
// allocation state read from page 1 marks as allocated. The message must give their count and the
// first and last of them.
TEST(Losses, ShortFileNamesTheAllocatedPagesItLost) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto& f = CorpusFileNamed("655_sampledbs");
  std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
  const size_t kept = bytes.size() / kPageSize - 40;
  const ByteSpan pfs(bytes.data() + kPageSize, kPageSize);
  std::vector<uint32_t> lost;
  for (size_t p = kept; p < bytes.size() / kPageSize; ++p)
    if (PfsSaysAllocated(pfs, static_cast<uint32_t>(p))) lost.push_back(static_cast<uint32_t>(p));
  // If no cut page were allocated, no message would be expected, so the check would prove nothing.
  ASSERT_FALSE(lost.empty());
  bytes.resize(kept * kPageSize);
  build::TempFile file(bytes, "short.mdf");
  testing::CommandRun run = RunPagewright("tree " + ScanArgs(file));
  EXPECT_NE(run.err.find("pagewright: File " + file.str() + " is shorter than its allocation maps: " +
                         std::to_string(lost.size()) + " allocated pages are missing, (1:" +
                         std::to_string(lost.front()) + ") to (1:" + std::to_string(lost.back()) + ")."),
            std::string::npos)
      << run.err;
  // The whole file says nothing of the kind.
  testing::CommandRun whole = RunPagewright("tree " + ShellQuote(f.path.string()) + " --log-dir " +
                                            ShellQuote(file.folder().string()));
  EXPECT_EQ(whole.err.find("shorter"), std::string::npos) << whole.err;
}

TEST(Losses, SecondaryFileNamedButNotFoundIsSaid) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto& f = CorpusFileNamed("782_");
  std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
  // sysfiles1 names file 2, the log; make it a data file in the copy.
  AppState state;
  auto reader = OpenForTest(state, f.path.string(), f.path.string(), nullptr);
  bool changed = false;
  for (const PageListEntry& e : reader->objectPageMap[8]) {
    auto page = LoadCatalogPage(*reader, Ctx(state), e.id());
    if (!page || !page->slotTable) continue;
    for (size_t i = 0; i < page->records.size(); ++i) {
      const CPrimaryRecord* r = RecordAt(*page, i);
      // A record is edited only if its fixed data holds at least 6 bytes and the 16-bit value at
      // offset 4 is 2, the file id the comment above names.
      if (r == nullptr || r->FixedData().size() < 6 || I16At(r->FixedData(), 4) != 2) continue;
      // The page number times the page size gives the page's start in the file. The slot table
      // gives the record's offset within the page, and 4 more bytes reach the byte the test edits.
      const size_t at = static_cast<size_t>(e.page) * kPageSize + (*page->slotTable)[i] + 4;
      ASSERT_NE(bytes[at] & 0x40, 0) << "file 2 is the log";
      // Clearing bit 0x40 makes file 2 count as a data file rather than the log. The scan then
      // looks for it as a secondary file and cannot find one.
      bytes[at] = static_cast<uint8_t>(bytes[at] & ~0x40);
      changed = true;
    }
  }
  // Fails if no record matched, since the copy would then be unchanged and the checks below
  // meaningless.
  ASSERT_TRUE(changed);
  build::TempFile file(bytes, "named.mdf");
  testing::CommandRun run = RunPagewright("tree " + ScanArgs(file));
  EXPECT_NE(run.err.find("pagewright: Secondary file not found: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" (file id 2); its pages cannot be read."), std::string::npos) << run.err;
  testing::CommandRun check = RunPagewright("check " + ShellQuote(file.str()));
  EXPECT_NE(check.err.find("pagewright: Secondary file not found: "), std::string::npos) << check.err;

  // The unedited file names file 2 as the log, so it reports no missing file.
  testing::CommandRun original = RunPagewright("tree " + ShellQuote(f.path.string()) + " --log-dir " +
                                               ShellQuote(file.folder().string()));
  EXPECT_EQ(original.err.find("not found"), std::string::npos) << original.err;
}

TEST(Losses, DumpOfAnUnknownIdOrNameSaysSoAndOfATableNameDumpsItsPages) {
  build::CatalogBuilder b;
  build::TableDef t;
  t.name = "Items";
  t.columns = {build::IntColumn("Id", false)};
  t.rows = {{build::IntValue(1)}};
  b.AddTable(t);
  build::DatabaseBuilder db = b.Build();
  const int32_t key = b.built().at("dbo.Items").pageKey;
  build::TempFile file(db.Build());
  // Dumping by numeric key with --data is the reference output. Each spelling of the name must
  // give the same output.
  testing::CommandRun byKey = RunPagewright("dump " + ShellQuote(file.str()) + " " + std::to_string(key) + " --data");
  for (const std::string name : {"Items", "dbo.items", "[dbo].[ITEMS]"}) {
    testing::CommandRun byName = RunPagewright("dump " + ShellQuote(file.str()) + " " + ShellQuote(name));
    EXPECT_EQ(byName.exitCode, 0) << name << byName.err;
    EXPECT_EQ(byName.out, byKey.out) << name;
  }
  // A near miss gets exactly one line on standard error, with a suggestion.
  testing::CommandRun near = RunPagewright("dump " + ShellQuote(file.str()) + " Itens");
  EXPECT_EQ(near.exitCode, 1);
  EXPECT_EQ(near.err, "pagewright: no table named Itens; did you mean dbo.Items?\n");
  testing::CommandRun none = RunPagewright("dump " + ShellQuote(file.str()) + " 424242 --data");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no data page carries object id 424242"), std::string::npos) << none.err;
  // Without --data, the same key is looked up only among system objects and fails with a hint to
  // add --data.
  testing::CommandRun system = RunPagewright("dump " + ShellQuote(file.str()) + " " + std::to_string(key));
  EXPECT_EQ(system.exitCode, 1);
  EXPECT_NE(system.err.find("(user tables: add --data)"), std::string::npos) << system.err;
  testing::CommandRun found = RunPagewright("dump " + ShellQuote(file.str()) + " " + std::to_string(key) + " --data");
  EXPECT_EQ(found.exitCode, 0);
  EXPECT_NE(found.out.find("page (1:"), std::string::npos) << found.out;
}

}  // namespace
}  // namespace pagewright
