// pagewright check on the real files (whole: clean) and on damaged copies of
// them and of builder-made files (bit flips in pages with checksums, torn
// sectors, zeroed pages, truncation): exactly the damaged pages, their
// reasons and their tables. pagewright page on a real page.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "catalog/database_catalog.h"
#include "catalog/object_details.h"
#include "pagestore/page_check.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/page_protection.h"
#include "support/cli_runner.h"
#include "support/corpus.h"
#include "support/json.h"
#include "support/read_fixture.h"

namespace pagewright {
namespace {

using testing::RunPagewright;
using testing::ShellQuote;

// One run of check --json: its exit code, its parsed report, and the report's per-page findings
// folded into a map keyed by the report's "file:page" string, so a test can look up a page with
// Key(id) and compare sets without caring about report order.
struct CheckResult {
  int exitCode = -1;
  testing::JsonValue json;
  // "file:page" -> (object name, reason codes)
  std::map<std::string, std::pair<std::string, std::set<std::string>>> damaged;
  // Names from the report's tablesLosingRows array; a set, so their order and any repeats do not
  // matter to the comparisons.
  std::set<std::string> losingRows;
};

// Runs check with --json on the quoted path, then walks every object's pages. If two objects
// listed the same page, the later object's name would replace the earlier one while the reason
// codes of both gather in one set.
CheckResult Check(const std::string& path) {
  testing::CommandRun run = RunPagewright("check " + ShellQuote(path) + " --json");
  CheckResult r;
  r.exitCode = run.exitCode;
  r.json = testing::ParseJson(run.out);
  for (const auto& o : r.json["objects"].array) {
    for (const auto& p : o["pages"].array) {
      // operator[] makes the entry the first time a page is seen and returns the same entry for a
      // repeat, so reasons accumulate.
      auto& entry = r.damaged[p["page"].string];
      entry.first = o["name"].string;
      for (const auto& reason : p["reasons"].array) entry.second.insert(reason["code"].string);
    }
  }
  for (const auto& t : r.json["tablesLosingRows"].array) r.losingRows.insert(t.string);
  return r;
}

// rfind(prefix, 0) == 0 is a prefix test: the first corpus file whose name starts with prefix is
// returned, in CorpusFiles order. With none, the throw fails the calling test rather than letting
// it run on nothing.
const testing::CorpusFile& CorpusFileNamed(const std::string& prefix) {
  for (const auto& f : testing::CorpusFiles())
    if (f.file.rfind(prefix, 0) == 0) return f;
  throw std::runtime_error("no corpus file " + prefix);
}

// The data pages of a table as the table view finds them (its IAM pages),
// those of them that hold data: allocated (by the file's PFS page) and of
// the data page type.
std::vector<PageId> TablePages(const std::filesystem::path& path, const std::string& table) {
  // Opens the file, builds its catalog and selects the table with the "U " filter, as the program
  // does; the pages that selection lists are then checked against the raw bytes of the same file.
  AppState state;
  auto reader = OpenForTest(state, path.string(), path.string(), nullptr);
  auto catalog = BuildCatalog(state, *reader);
  SelectDetails(*catalog, table, "U ", {});
  const std::vector<uint8_t> bytes = build::ReadFileBytes(path);
  // The PFS page is read as the file's second page (offset kPageSize); PfsSaysAllocated looks up
  // any page number in it.
  const ByteSpan pfs(bytes.data() + kPageSize, kPageSize);
  std::vector<PageId> out;
  for (PageId id : Selected(*catalog).tablePages) {
    // A listed page lying past the end of the file is skipped rather than read out of bounds: page
    // 50 needs at least 51 pages of bytes.
    if (static_cast<size_t>(id.page + 1) * kPageSize > bytes.size()) continue;
    // Byte 1 of a page is compared with kDataPage, so listed pages that are allocated but of
    // another type are dropped. Only id.page is used to find the bytes.
    if (PfsSaysAllocated(pfs, static_cast<uint32_t>(id.page)) && bytes[static_cast<size_t>(id.page) * kPageSize + 1] == kDataPage)
      out.push_back(id);
  }
  return out;
}

// Formats a page as "fileId:page", e.g. {1, 286} gives "1:286", the form the report uses for its
// page keys.
std::string Key(PageId id) { return std::to_string(id.fileId) + ":" + std::to_string(id.page); }

// XOR flips exactly one bit, so flipping it again restores the byte. The offset is page *
// kPageSize + byteInPage, so byteInPage must be less than kPageSize to stay inside the page.
void FlipBit(std::vector<uint8_t>& file, PageId id, size_t byteInPage, int bit) {
  file[static_cast<size_t>(id.page) * kPageSize + byteInPage] ^= static_cast<uint8_t>(1u << bit);
}

// Every corpus file must check clean with exit 0, and the totals must add up: pagesRead is the
// file size in whole pages, each read page is allocated or unallocated, and each allocated page is
// counted once as checksum-verified, torn-bit-verified or unprotected.
TEST(CheckCommand, EveryCorpusFileIsCleanAndEveryPageIsCounted) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  for (const auto& f : testing::CorpusFiles()) {
    SCOPED_TRACE(f.file);
    CheckResult r = Check(f.path.string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.json["clean"].boolean);
    const auto& t = r.json["totals"];
    EXPECT_EQ(t["damaged"].AsInt(), 0);
    // Integer division leaves any trailing partial page out of the expected count.
    EXPECT_EQ(t["pagesRead"].AsInt(), static_cast<long long>(std::filesystem::file_size(f.path) / kPageSize));
    EXPECT_EQ(t["allocated"].AsInt() + t["unallocated"].AsInt(), t["pagesRead"].AsInt());
    EXPECT_EQ(t["checksumsVerified"].AsInt() + t["tornBitsVerified"].AsInt() + t["unprotected"].AsInt(),
              t["allocated"].AsInt());
    // At least one page per file must have had its protection verified, so a file with nothing
    // verified fails.
    EXPECT_GT(t["checksumsVerified"].AsInt() + t["tornBitsVerified"].AsInt(), 0);
    EXPECT_TRUE(r.json["objects"].array.empty());
    EXPECT_TRUE(r.json["missingFiles"].array.empty());
    // Several files hold garbage in free space: counted, never damage.
    if (f.file.rfind("611_Nerd", 0) == 0) {
      // Only files whose names start with 611_Nerd are held to a nonzero count here; for the
      // others the count is not checked.
      EXPECT_GT(t["unallocatedFailing"].AsInt(), 0);
    }
  }
}

// Three single bits are flipped in three data pages, two of dbo.Orders and one of dbo.Customers;
// check must report exactly those three pages with their tables, list both tables as losing rows,
// and exit 2.
TEST(CheckCommand, BitFlipsInPagesWithChecksumsNameThosePagesAndTheirTables) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto& f = CorpusFileNamed("655_sampledbs");
  std::vector<PageId> orders = TablePages(f.path, "dbo.Orders"), customers = TablePages(f.path, "dbo.Customers");
  // The flips use indexes 0 and 2, so at least three Orders pages are needed.
  ASSERT_GE(orders.size(), 3u);
  ASSERT_GE(customers.size(), 1u);
  std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
  // The byte offsets and bit numbers only have to fall inside their pages; for the Orders pages
  // the reason must include checksum.
  FlipBit(bytes, orders[0], 4000, 3);
  FlipBit(bytes, orders[2], 8000, 0);
  FlipBit(bytes, customers[0], 100, 7);
  // The damage exists only in this temporary copy; the corpus file is only read.
  build::TempFile copy(bytes, "flipped.mdf");
  CheckResult r = Check(copy.str());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(r.json["clean"].boolean);
  // ASSERT, not EXPECT: the lookups below use operator[], which would add empty entries for pages
  // check did not report.
  ASSERT_EQ(r.damaged.size(), 3u);
  for (PageId id : {orders[0], orders[2]}) {
    EXPECT_EQ(r.damaged[Key(id)].first, "dbo.Orders");
    EXPECT_TRUE(r.damaged[Key(id)].second.count("checksum"));
  }
  EXPECT_EQ(r.damaged[Key(customers[0])].first, "dbo.Customers");
  EXPECT_EQ(r.losingRows, (std::set<std::string>{"dbo.Customers", "dbo.Orders"}));
  EXPECT_EQ(r.json["totals"]["damaged"].AsInt(), 3);
}

TEST(CheckCommand, TornSectorNamesThePageAndItsTable) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto& f = CorpusFileNamed("539_");
  std::vector<PageId> details = TablePages(f.path, "dbo.Order Details");
  ASSERT_GE(details.size(), 2u);
  std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
  // Sector 9 of the page still holds the bits of an older write.
  const size_t at = static_cast<size_t>(details[1].page) * kPageSize + 9 * kSectorSize + kSectorSize - 1;
  // XOR with 3 changes the two lowest bits of that byte; the page must then be reported with the
  // torn_page reason.
  bytes[at] = static_cast<uint8_t>(bytes[at] ^ 3u);
  build::TempFile copy(bytes, "torn.mdf");
  CheckResult r = Check(copy.str());
  EXPECT_EQ(r.exitCode, 2);
  // With exactly one damaged entry, begin() below is that page.
  ASSERT_EQ(r.damaged.size(), 1u);
  EXPECT_EQ(r.damaged.begin()->first, Key(details[1]));
  EXPECT_EQ(r.damaged.begin()->second.first, "dbo.Order Details");
  EXPECT_TRUE(r.damaged.begin()->second.second.count("torn_page"));
  EXPECT_EQ(r.losingRows, std::set<std::string>{"dbo.Order Details"});
}

TEST(CheckCommand, ZeroedPageIsPutDownToTheTableItsIamPageGivesItTo) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto& f = CorpusFileNamed("655_sampledbs");
  std::vector<PageId> orders = TablePages(f.path, "dbo.Orders");
  ASSERT_GE(orders.size(), 2u);
  std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
  // The whole page becomes zeros, header included, so nothing left in the page names its number,
  // type or owner; only the table's IAM page still links it to dbo.Orders.
  std::fill_n(bytes.begin() + static_cast<long>(orders[1].page) * kPageSize, kPageSize, uint8_t{0});
  build::TempFile copy(bytes, "zeroed.mdf");
  CheckResult r = Check(copy.str());
  EXPECT_EQ(r.exitCode, 2);
  ASSERT_EQ(r.damaged.size(), 1u);
  // A missing key would leave name empty here, so the checks below fail rather than crash.
  const auto& [name, reasons] = r.damaged[Key(orders[1])];
  EXPECT_EQ(name, "dbo.Orders");
  EXPECT_TRUE(reasons.count("page_number"));
  EXPECT_TRUE(reasons.count("page_type"));
}

TEST(CheckCommand, TruncatedFileNamesEveryAllocatedPageItLost) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto& f = CorpusFileNamed("655_sampledbs");
  std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
  const size_t pages = bytes.size() / kPageSize;
  // Keeps all but the last 60 pages; the file must have more than 60 pages for this to make sense.
  const size_t kept = pages - 60;
  // What the file's PFS page says was allocated among the lost pages.
  const ByteSpan pfs(bytes.data() + kPageSize, kPageSize);
  std::set<std::string> expected;
  for (size_t p = kept; p < pages; ++p)
    if (PfsSaysAllocated(pfs, static_cast<uint32_t>(p))) expected.insert(Key(PageId{1, static_cast<int32_t>(p)}));
  // If none of the cut pages had been allocated, the test would show nothing.
  ASSERT_FALSE(expected.empty());
  bytes.resize(kept * kPageSize);
  build::TempFile copy(bytes, "short.mdf");
  CheckResult r = Check(copy.str());
  EXPECT_EQ(r.exitCode, 2);
  std::set<std::string> missing;
  // Every reported page must carry exactly the single reason missing; collecting them lets the set
  // compare catch both extra and absent pages.
  for (const auto& [page, entry] : r.damaged) {
    EXPECT_EQ(entry.second, std::set<std::string>{"missing"}) << page;
    missing.insert(page);
  }
  EXPECT_EQ(missing, expected);
  EXPECT_EQ(r.json["totals"]["missing"].AsInt(), static_cast<long long>(expected.size()));
  // pagesRead counts only the pages still in the shortened file.
  EXPECT_EQ(r.json["totals"]["pagesRead"].AsInt(), static_cast<long long>(kept));
}

// A builder-made file with a PFS page and checksums on every page.
build::DatabaseBuilder ProtectedShop(build::CatalogBuilder& b) {
  // Builds a 600-row Items table and a one-row Notes table, then gives the built database a PFS
  // page and stamps checksums on its pages; b keeps the page layout that tests read back through
  // b.built().
  build::TableDef items;
  items.name = "Items";
  items.columns = {build::IntColumn("Id", false), build::VarcharColumn("Name", 40)};
  // 600 rows is enough for Items to span two or more data pages, which the callers assert.
  for (int i = 0; i < 600; ++i) items.rows.push_back({build::IntValue(i), build::TextValue("item " + std::to_string(i))});
  b.AddTable(items);
  build::TableDef notes;
  notes.name = "Notes";
  notes.columns = {build::IntColumn("Id", false)};
  notes.rows = {{build::IntValue(1)}};
  b.AddTable(notes);
  build::DatabaseBuilder db = b.Build();
  build::WritePfsPage(db);
  build::StampChecksums(db);
  return db;
}

// In both layouts the untouched file checks clean with more than ten checksums verified; then one
// bit flipped in a data page of Items and one in its IAM page must make exactly those two pages
// damaged, both put down to dbo.Items.
TEST(CheckCommand, BuilderFileIsCleanUntilABitFlips) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "2000 layout" : "2005 layout");
    build::CatalogBuilder b(legacy);
    build::DatabaseBuilder db = ProtectedShop(b);
    // db.Build() gives the file's bytes; it is called again below to get the copy that is damaged.
    build::TempFile clean(db.Build());
    CheckResult whole = Check(clean.str());
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_TRUE(whole.damaged.empty());
    EXPECT_GT(whole.json["totals"]["checksumsVerified"].AsInt(), 10);

    const auto& items = b.built().at("dbo.Items");
    ASSERT_GE(items.dataPages.size(), 2u);
    std::vector<uint8_t> bytes = db.Build();
    FlipBit(bytes, PageId{1, static_cast<int32_t>(items.dataPages[1])}, 5000, 2);
    // Damage to the IAM page itself must still be charged to the table that owns it.
    FlipBit(bytes, PageId{1, static_cast<int32_t>(items.iamPage)}, 300, 5);
    build::TempFile flipped(bytes, "flipped.mdf");
    CheckResult r = Check(flipped.str());
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.damaged.size(), 2u);
    EXPECT_EQ(r.damaged[Key(PageId{1, static_cast<int32_t>(items.dataPages[1])})].first, "dbo.Items");
    EXPECT_EQ(r.damaged[Key(PageId{1, static_cast<int32_t>(items.iamPage)})].first, "dbo.Items");
    EXPECT_EQ(r.losingRows, std::set<std::string>{"dbo.Items"});
  }
}

// One bit flipped in Notes' only data page must give exit 2 and these exact text lines; a 100-byte
// file of 'x' and a check with no file must exit 1.
TEST(CheckCommand, TextReportAndExitCodes) {
  build::CatalogBuilder b;
  build::DatabaseBuilder db = ProtectedShop(b);
  std::vector<uint8_t> bytes = db.Build();
  const uint32_t page = b.built().at("dbo.Notes").dataPages.front();
  FlipBit(bytes, PageId{1, static_cast<int32_t>(page)}, 200, 1);
  build::TempFile file(bytes);
  testing::CommandRun run = RunPagewright("check " + ShellQuote(file.str()));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.out.find("Damaged pages: 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dbo.Notes (table): 1 damaged page\n"), std::string::npos) << run.out;
  // The page is printed as (1:N) with its type and the reason in words.
  EXPECT_NE(run.out.find("  (1:" + std::to_string(page) + ") type 1: checksum mismatch"), std::string::npos) << run.out;
  // The page fails its checksum but its row is still read (and marked).
  EXPECT_NE(run.out.find("User tables read from damaged pages (every row kept and marked; values may be wrong):\n"
                         "  dbo.Notes: 1 expected, 1 recoverable (1 page fails its checks: (1:" +
                         std::to_string(page) + "))\n"),
            std::string::npos)
      << run.out;

  // 100 bytes is less than one page, so this file cannot be a database file.
  build::TempFile text(std::vector<uint8_t>(100, 'x'), "text.mdf");
  testing::CommandRun bad = RunPagewright("check " + ShellQuote(text.str()));
  EXPECT_EQ(bad.exitCode, 1);
  // The error must name the path it failed on.
  EXPECT_NE(bad.err.find(text.str()), std::string::npos) << bad.err;
  EXPECT_EQ(RunPagewright("check").exitCode, 1);
}

// Each page in Shippers' list must verify its checksum and be of type 1, and exactly one must name
// Shippers as its object; that page must show three slots and the shippers' company names.
TEST(PageCommand, RealPageShowsHeaderSlotsRecordsAndValues) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto& f = CorpusFileNamed("655_sampledbs");
  // Shippers' page list names the pages of the mixed extent its one data
  // page lies in; the inspector tells which of them is its own.
  std::vector<testing::CommandRun> own;
  std::string ownPage;
  // ASSERT on each exit code stops the test on the first page the command cannot show.
  for (PageId id : TablePages(f.path, "dbo.Shippers")) {
    testing::CommandRun run = RunPagewright("page " + ShellQuote(f.path.string()) + " " + Key(id));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("protection: checksum"), std::string::npos);
    EXPECT_NE(run.out.find("(verifies)"), std::string::npos);
    EXPECT_NE(run.out.find("page type: 1\n"), std::string::npos);
    if (run.out.find("object: dbo.Shippers (table)\n") != std::string::npos) {
      own.push_back(run);
      ownPage = Key(id);
    }
  }
  ASSERT_EQ(own.size(), 1u);
  const std::string& out = own.front().out;
  // Three slots, with record 2 primary, mean three rows are decoded from this page.
  EXPECT_NE(out.find("slot count: 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("record 2: primary"), std::string::npos);
  EXPECT_NE(out.find("CompanyName=Speedy Express"), std::string::npos) << out;
  EXPECT_NE(out.find("CompanyName=Federal Shipping"), std::string::npos);

  // 1ff0 is 8176 in decimal: the hex dump must run to the last 16-byte row of an 8192-byte page.
  testing::CommandRun hex = RunPagewright("page " + ShellQuote(f.path.string()) + " " + ownPage + " --hex");
  EXPECT_NE(hex.out.find("1ff0:"), std::string::npos);
  // A page number far past the end of the file and a page that is not in "file:page" form both
  // exit 1.
  EXPECT_EQ(RunPagewright("page " + ShellQuote(f.path.string()) + " 1:999999").exitCode, 1);
  EXPECT_EQ(RunPagewright("page " + ShellQuote(f.path.string()) + " nonsense").exitCode, 1);
}

}  // namespace
}  // namespace pagewright
