// Native backups through every command: the real backups of the corpus as
// oracles (their manifest's sets, versions, row counts and texts), and
// backups the builder writes of its own databases (full, striped,
// differential, several sets, cut short, a page that fails its checksum,
// compressed and encrypted sets), read against the data files they copy.
#include <gtest/gtest.h>

#include <cctype>

#include <fstream>
#include <sstream>

#include "pagestore/file_access.h"
#include "support/builder/backup_builder.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/builder/page_protection.h"
#include "support/cli_runner.h"
#include "support/corpus.h"
#include "support/json.h"

namespace pagewright {
namespace {

using namespace build;
using testing::CommandRun;
using testing::RunPagewright;
using testing::ShellQuote;

// Corpus backups live in the backups folder of the corpus directory, next to manifest.json.
std::filesystem::path BackupDir() { return testing::CorpusDir() / "backups"; }

// Parsed once, on first call, into a function-local static. A missing or unreadable manifest gives
// an empty JsonValue, whose empty array makes every corpus test skip.
const testing::JsonValue& BackupManifest() {
  static const testing::JsonValue manifest = [] {
    std::ifstream in(BackupDir() / "manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    return in ? testing::ParseJson(text.str()) : testing::JsonValue{};
  }();
  return manifest;
}

// The do/while(0) wrapper lets the macro stand as one statement after an if. GTEST_SKIP returns
// from the enclosing function, so the macro belongs directly in a test body.
#define REQUIRE_BACKUP_CORPUS()                                                                   \
  do {                                                                                            \
    if (BackupManifest().array.empty()) GTEST_SKIP() << "corpus backups not found (set PAGEWRIGHT_CORPUS)"; \
  } while (0)

// Paths go into a command line for RunPagewright, so each is shell-quoted.
std::string Q(const std::filesystem::path& p) { return ShellQuote(p.string()); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "dbo.Orders: 830 rows, ..." summary lines of an export, by table.
std::map<std::string, long long> ExportedRows(const std::string& err) {
  std::map<std::string, long long> rows;
  // The summary lines are read from the export's stderr.
  for (const std::string& line : testing::SplitLines(err)) {
    // "dbo.Orders: 830 rows, ..." or "dbo.Orders: 165 of 830 rows (...), ..."
    const size_t colon = line.find(": ");
    const size_t word = line.find(" rows");
    // Skipped unless ": " appears and the word " rows" comes after it.
    if (colon == std::string::npos || word == std::string::npos || word < colon) continue;
    // Worked example: "dbo.Orders: 165 of 830 rows (...)" gives the key "dbo.Orders" and the text
    // "165 of 830 rows ...", from which stoll takes 165, the rows exported, not the 830 in the
    // table.
    const std::string count = line.substr(colon + 2);
    // Text after ": " that does not start with a digit is skipped, so stoll never sees a
    // non-number and never throws.
    if (count.empty() || !std::isdigit(static_cast<unsigned char>(count[0]))) continue;
    rows[line.substr(0, colon)] = std::stoll(count);
  }
  return rows;
}

// Returns the whole file's bytes, read in binary mode.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every set a corpus backup holds is listed with its kind, database and
// version; SQL Server 2025 is named.
TEST(BackupCorpus, InfoListsEachSetAsTheManifestSays) {
  REQUIRE_BACKUP_CORPUS();
  // Only backup set 1 of each file is checked, and every corpus file must report itself as not
  // compressed.
  for (const auto& entry : BackupManifest().array) {
    const std::string file = entry["file"].string;
    SCOPED_TRACE(file);
    CommandRun run = RunPagewright("info " + Q(BackupDir() / file));
    const std::string kind = entry["kind"].string;
    EXPECT_TRUE(Has(run.out, "Backup set 1: " + kind + ", database ")) << run.out;
    EXPECT_TRUE(Has(run.out, "version " + std::to_string(entry["version"].AsInt()) + " (")) << run.out;
    EXPECT_TRUE(Has(run.out, "not compressed")) << run.out;
    // A full set exits 0 and names the set read. The version text is checked when the manifest
    // gives one, and the database name is checked only for the two names listed.
    if (kind == "full") {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(Has(run.out, "Reading backup set 1.")) << run.out;
      if (!entry["versionText"].IsNull()) EXPECT_TRUE(Has(run.out, "Database version: " + entry["versionText"].string));
      if (entry["databaseName"].string == "Northwind" || entry["databaseName"].string == "Chinook")
        EXPECT_TRUE(Has(run.out, "Database name: " + entry["databaseName"].string + "\n")) << run.out;
    } else {
      // A differential alone is refused, naming the piece it needs.
      EXPECT_EQ(run.exitCode, 1);
      // A differential given without its full backup exits 1 and says why.
      EXPECT_TRUE(Has(run.err, "is a differential backup; name its full backup")) << run.err;
    }
  }
}

// The catalog of every full backup gives the manifest's tables with the
// row counts SQL Server kept, and a whole backup exports them in every
// format. A backup that is one stripe of two says the other stripe is
// missing and exits 2; the tables whose pages all lie in the stripe given
// still export whole.
TEST(BackupCorpus, TablesAndExportsMatchTheManifest) {
  REQUIRE_BACKUP_CORPUS();
  for (const auto& entry : BackupManifest().array) {
    // Only full backups that come with a tables list are checked.
    if (entry["kind"].string != "full" || entry["tables"].IsNull()) continue;
    const std::filesystem::path file = BackupDir() / entry["file"].string;
    SCOPED_TRACE(file.string());
    CommandRun tables = RunPagewright("tables --json " + Q(file));
    const testing::JsonValue listed = testing::ParseJson(tables.out);
    std::map<std::string, long long> counts;
    // Row counts reported by the tables command, keyed by table name.
    for (const auto& t : listed.array) counts[t["name"].string] = t["rows"].AsInt();
    // A table the command did not list reads as 0 through operator[], so it fails here under its
    // own name.
    for (const auto& [name, rows] : entry["tables"].object) EXPECT_EQ(counts[name], rows.AsInt()) << name;
    // With tablesAtLeast, the backup may hold more tables than the manifest lists; otherwise the
    // number of tables must match exactly.
    if (entry["tablesAtLeast"].IsNull()) EXPECT_EQ(counts.size(), entry["tables"].object.size());
    // A backup given without its second stripe is recognised by its warning and must exit 2; any
    // other backup must exit 0.
    const bool striped = Has(tables.err, "is striped over 2 files; stripe 2 was not given");
    EXPECT_EQ(tables.exitCode, striped ? 2 : 0) << tables.err;

    for (const std::string format : {"csv", "jsonl", "sqlite", "sql"}) {
      SCOPED_TRACE(format);
      TempFile out("out");
      // csv and jsonl write one file per table into a folder; sqlite and sql write a single file.
      const std::filesystem::path target = format == "csv" || format == "jsonl" ? out.folder() / "tables" : out.folder() / "db.out";
      CommandRun run = RunPagewright("export " + Q(file) + " --format " + format + " --output " + Q(target));
      const std::map<std::string, long long> rows = ExportedRows(run.err);
      for (const auto& [name, expected] : entry["tables"].object) {
        // Every manifest table must appear in the summary even when striped; its count is compared
        // only when the backup is whole.
        ASSERT_TRUE(rows.count(name)) << name << "\n" << run.err;
        if (!striped) EXPECT_EQ(rows.at(name), expected.AsInt()) << name;
      }
      // A striped export must fail and name the missing stripe.
      if (striped) {
        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "stripe 2 was not given")) << run.err;
      } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
      }
    }
  }
}

// The texts of the manifest are in the rows exported, for every table the
// backup holds whole.
TEST(BackupCorpus, TextChecksAreInTheExportedRows) {
  REQUIRE_BACKUP_CORPUS();
  int total = 0;
  for (const auto& entry : BackupManifest().array) {
    // Entries without text checks are skipped.
    if (entry["textChecks"].IsNull()) continue;
    const std::filesystem::path file = BackupDir() / entry["file"].string;
    TempFile out("out");
    // One jsonl export per backup; each table goes to t/<table>.jsonl.
    CommandRun run = RunPagewright("export " + Q(file) + " --format jsonl --output " + Q(out.folder() / "t"));
    const std::map<std::string, long long> rows = ExportedRows(run.err);
    int checked = 0;
    for (const auto& check : entry["textChecks"].array) {
      const std::string table = check["table"].string;
      SCOPED_TRACE(entry["file"].string + " " + table);
      // A table whose exported count differs from the manifest is not held whole, so its text is
      // not searched for.
      if (rows.count(table) == 0 || rows.at(table) != entry["tables"][table].AsInt()) continue;  // in the missing stripe
      EXPECT_TRUE(Has(ReadText(out.folder() / "t" / (table + ".jsonl")), check["contains"].string));
      ++checked;
    }
    total += checked;
  }
  // Chinook's Artist and Genre, and the password-protected set's steps.
  EXPECT_GE(total, 4);
}

// A full backup with its two differentials, applied in order, reads
// without error; a differential of another full backup is refused.
TEST(BackupCorpus, DifferentialsAreAppliedInOrder) {
  REQUIRE_BACKUP_CORPUS();
  // The two differentials belong to this full backup and are given in order.
  const auto full = BackupDir() / "appveyor-lab_difftest-full.bak";
  const auto d1 = BackupDir() / "appveyor-lab_difftest-diff1.bak", d2 = BackupDir() / "appveyor-lab_difftest-diff2.bak";
  CommandRun info = RunPagewright("info " + Q(full) + " --differential " + Q(d1) + " --differential " + Q(d2));
  EXPECT_EQ(info.exitCode, 0) << info.err;
  // info names the sequence it reads: set 1 of the full backup, then set 1 of each differential in
  // the order given.
  EXPECT_TRUE(Has(info.out, "Reading backup set 1, then set 1 of " + d1.string() + ", then set 1 of " + d2.string()));
  EXPECT_TRUE(Has(info.out, "Database name: doublediff")) << info.out;
  CommandRun tables = RunPagewright("tables " + Q(full) + " --differential " + Q(d1) + " --differential " + Q(d2));
  EXPECT_EQ(tables.exitCode, 0) << tables.err;
  // check must also exit 0 across all three files.
  CommandRun check = RunPagewright("check " + Q(full) + " --differential " + Q(d1) + " --differential " + Q(d2));
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // d1 laid over a different full backup is refused with exit 1, naming the differential's file.
  CommandRun other = RunPagewright("tables " + Q(BackupDir() / "appveyor-lab_passwd.bak") + " --differential " + Q(d1));
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_TRUE(Has(other.err, d1.string() + ": backup set 1 is a differential of another full backup")) << other.err;
}

// A media password guards RESTORE only: the pages read, every one of them
// sound.
TEST(BackupCorpus, APasswordProtectedMediaSetReads) {
  REQUIRE_BACKUP_CORPUS();
  const auto file = BackupDir() / "appveyor-lab_passwd.bak";
  TempFile logs("log");
  CommandRun check = RunPagewright("check " + Q(file));
  EXPECT_EQ(check.exitCode, 0) << check.out;
  // The whole set is checked and no page is damaged.
  EXPECT_TRUE(Has(check.out, "Damaged pages: 0")) << check.out;
  CommandRun rows = RunPagewright("export " + Q(file) + " --tables dbo.steps --format csv --output -");
  EXPECT_EQ(rows.exitCode, 0) << rows.err;
  // 61 lines: one header line and 60 rows of dbo.steps.
  EXPECT_EQ(testing::SplitLines(rows.out).size(), 61u);
  // The rows command gets a temporary folder through --log-dir.
  CommandRun tree = RunPagewright("rows " + Q(file) + " dbo.steps --log-dir " + Q(logs.folder()));
  EXPECT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_TRUE(Has(tree.out, "2017-12-15 12:46:53")) << tree.out;
}

// --- builder backups ------------------------------------------------------

TableDef Orders(int rows, int salt) {
  // rows and salt decide the content. The customer letter is A + (i + salt) % 26 and the amount is
  // i * 10000 + salt; for i = 27 and salt = 1 that gives C and 270001. Builds with different salts
  // or counts therefore differ, which gives a differential changed extents to copy.
  TableDef t;
  t.name = "Orders";
  t.columns = {IntColumn("Id", false), NvarcharColumn("Customer", 40), MoneyColumn("Amount")};
  for (int i = 0; i < rows; ++i)
    t.rows.push_back({IntValue(i), UnicodeValue(u"Customer " + std::u16string(1, u'A' + static_cast<char16_t>((i + salt) % 26))),
                      MoneyValue(int64_t{i} * 10000 + salt)});
  return t;
}

std::vector<uint8_t> DatabaseWith(int rows, int salt) {
  // Orders plus a one-row Notes table holding varchar text.
  CatalogBuilder b;
  b.AddTable(Orders(rows, salt));
  TableDef small;
  small.name = "Notes";
  small.columns = {IntColumn("Id", false), VarcharColumn("Text", 100)};
  small.rows = {{IntValue(1), TextValue("kept in the backup")}};
  b.AddTable(small);
  DatabaseBuilder db = b.Build();
  // The PFS page is written first and checksums are stamped after it; the bytes built are the data
  // file that the backups copy.
  WritePfsPage(db);
  StampChecksums(db);
  return db.Build();
}

// A temporary data file plus the backups made from it. Backup(k) gives the k-th backup's path,
// shell-quoted for a command line.
struct BuiltFiles {
  TempFile mdf{"db.mdf"};
  std::vector<std::unique_ptr<TempFile>> backups;
  std::string Backup(size_t k = 0) const { return Q(backups[k]->path()); }
};

void AddBackups(BuiltFiles& f, const std::vector<std::vector<uint8_t>>& files) {
  for (size_t k = 0; k < files.size(); ++k) {
    // File names count the backups f already holds, so a later call continues with db_1.bak,
    // db_2.bak, and no name repeats within f.
    f.backups.push_back(std::make_unique<TempFile>("db_" + std::to_string(f.backups.size()) + ".bak"));
    f.backups.back()->Write(files[k]);
  }
}

// Exports one table as CSV to stdout. A non-zero exit is recorded as a test failure, but the
// output is still returned for comparison.
std::string CsvOf(const std::string& source, const std::string& table = "dbo.Orders") {
  CommandRun run = RunPagewright("export " + source + " --tables " + table + " --format csv --output -");
  EXPECT_EQ(run.exitCode, 0) << source << "\n" << run.err;
  return run.out;
}

TEST(BuilderBackups, AFullBackupReadsAsItsDataFile) {
  BuiltFiles f;
  const std::vector<uint8_t> data = DatabaseWith(3000, 0);
  f.mdf.Write(data);
  AddBackups(f, WriteBackup(data, BackupSpec{}));
  const std::string expected = CsvOf(Q(f.mdf.path()));
  // 3001 lines: the header and 3000 rows.
  EXPECT_EQ(testing::SplitLines(expected).size(), 3001u);
  // The backup must export exactly what the data file does.
  EXPECT_EQ(CsvOf(f.Backup()), expected);
  CommandRun schema = RunPagewright("schema " + f.Backup() + " Orders");
  EXPECT_EQ(schema.out, RunPagewright("schema " + Q(f.mdf.path()) + " Orders").out);
  CommandRun check = RunPagewright("check " + f.Backup());
  EXPECT_EQ(check.exitCode, 0) << check.out;
  CommandRun page = RunPagewright("page " + f.Backup() + " 1:9");
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_TRUE(Has(page.out, "page type: 13")) << page.out;
  for (const std::string command : {"tree", "scan"}) {
    // tree and scan each get the data file's folder as their log folder.
    CommandRun shell = RunPagewright(command + " " + f.Backup() + " --log-dir " + Q(f.mdf.folder()));
    EXPECT_EQ(shell.exitCode, 0) << command << shell.err;
    EXPECT_TRUE(Has(shell.out, "dbo.Orders")) << shell.out;
  }
  // The backup as the catalog's source for the damaged data file.
  EXPECT_EQ(CsvOf(Q(f.mdf.path()) + " --backup " + f.Backup()), expected);
}

TEST(BuilderBackups, StripesAreReadTogetherAndAMissingOneIsNamed) {
  BuiltFiles f;
  const std::vector<uint8_t> data = DatabaseWith(3000, 1);
  f.mdf.Write(data);
  BackupSpec spec;
  spec.stripes = 3;
  AddBackups(f, WriteBackup(data, spec));
  const std::string expected = CsvOf(Q(f.mdf.path()));
  // The order in which stripes are given does not change the result: starting from the first or
  // from the third stripe exports the same rows.
  EXPECT_EQ(CsvOf(f.Backup(0) + " --stripe " + f.Backup(1) + " --stripe " + f.Backup(2)), expected);
  EXPECT_EQ(CsvOf(f.Backup(2) + " --stripe " + f.Backup(0) + " --stripe " + f.Backup(1)), expected);
  // The second of the three files is left out. It is named "stripe 2", counted from 1, and the
  // partial export exits 2.
  CommandRun partial = RunPagewright("export " + f.Backup(0) + " --stripe " + f.Backup(2) +
                                     " --tables dbo.Orders --format csv --output -");
  EXPECT_EQ(partial.exitCode, 2);
  EXPECT_TRUE(Has(partial.err, "is striped over 3 files; stripe 2 was not given (--stripe FILE)")) << partial.err;
  // A stripe of another backup is refused by name.
  BuiltFiles other;
  BackupSpec foreign;
  // A changed media set id makes the other file a stripe of a different media set; it is refused
  // by file name with exit 1.
  foreign.mediaSetId[0] = 99;
  AddBackups(other, WriteBackup(data, foreign));
  CommandRun mixed = RunPagewright("tables " + f.Backup(0) + " --stripe " + other.Backup());
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_TRUE(Has(mixed.err, other.backups[0]->str() + ": a stripe of another backup")) << mixed.err;
}

// v1 is the full backup. Both differentials carry the extents that differ from v1, and their base
// LSN of 500 equals the full backup's checkpoint LSN. Applied in order over the full backup, they
// must give v3, the data file.
TEST(BuilderBackups, DifferentialsLayTheirExtentsOverTheFull) {
  const std::vector<uint8_t> v1 = DatabaseWith(2000, 1), v2 = DatabaseWith(2500, 2), v3 = DatabaseWith(2600, 3);
  BuiltFiles f;
  f.mdf.Write(v3);
  BackupSpec full;
  full.checkpointLsn = 500;
  BackupSpec diff;
  diff.type = 'I';
  diff.baseLsn = 500;
  diff.extents = ChangedExtents(v1, v2);
  AddBackups(f, WriteBackup(v1, full));
  AddBackups(f, WriteBackup(v2, diff));
  // The same spec is reused with v3's extents; v2's differential has already been written.
  diff.extents = ChangedExtents(v1, v3);
  AddBackups(f, WriteBackup(v3, diff));
  // An extent is 8 pages of 8192 bytes, so the second differential must copy fewer bytes than the
  // whole file.
  ASSERT_LT(diff.extents.size() * 8 * 8192, v3.size());  // a differential copies only some extents
  EXPECT_EQ(CsvOf(f.Backup(0) + " --differential " + f.Backup(1) + " --differential " + f.Backup(2)),
            CsvOf(Q(f.mdf.path())));
  CommandRun alone = RunPagewright("tables " + f.Backup(1));
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_TRUE(Has(alone.err, "backup set 1 is a differential backup")) << alone.err;
  // A full backup given as --differential is refused because it holds no differential.
  CommandRun notDiff = RunPagewright("tables " + f.Backup(0) + " --differential " + f.Backup(0));
  EXPECT_EQ(notDiff.exitCode, 1);
  EXPECT_TRUE(Has(notDiff.err, f.backups[0]->str() + ": holds no differential backup")) << notDiff.err;
}

// One file holds three sets: a full backup of v1, a full backup of v2, and a log. With no --set,
// the last full set, 2, is read rather than the log set after it.
TEST(BuilderBackups, TheLastFullSetIsReadUnlessAnotherIsChosen) {
  const std::vector<uint8_t> v1 = DatabaseWith(100, 1), v2 = DatabaseWith(200, 2);
  BuiltFiles f, first, second;
  BackupSpec log;
  log.type = 'L';
  AddBackups(f, {WriteBackupSets({{v1, BackupSpec{}}, {v2, BackupSpec{}}, {v2, log}})});
  first.mdf.Write(v1);
  second.mdf.Write(v2);
  CommandRun info = RunPagewright("info " + f.Backup());
  EXPECT_TRUE(Has(info.out, "Backup set 1: full")) << info.out;
  EXPECT_TRUE(Has(info.out, "Backup set 3: log")) << info.out;
  EXPECT_TRUE(Has(info.out, "Reading backup set 2.")) << info.out;
  EXPECT_EQ(CsvOf(f.Backup()), CsvOf(Q(second.mdf.path())));
  EXPECT_EQ(CsvOf(f.Backup() + " --set 1"), CsvOf(Q(first.mdf.path())));
  // Set numbers count from 1; 4 is past the three sets, so the command exits 1.
  CommandRun none = RunPagewright("tables " + f.Backup() + " --set 4");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(Has(none.err, "there is no backup set 4 (the file holds 3 sets)")) << none.err;
  CommandRun logSet = RunPagewright("tables " + f.Backup() + " --set 3");
  // The log set is refused because it holds no pages.
  EXPECT_TRUE(Has(logSet.err, "backup set 3 is a log backup, which holds no pages")) << logSet.err;
  CommandRun bad = RunPagewright("tables " + f.Backup() + " --set x");
  EXPECT_EQ(bad.exitCode, 1);
  // A non-numeric --set is an option error, exit 1.
  EXPECT_TRUE(Has(bad.err, "option --set: 'x' is not a backup set number")) << bad.err;
}

// A backup cut short gives every row of the pages before the cut and says
// what was lost. The catalog comes from the data file (--backup), the rows
// from the backup.
TEST(BuilderBackups, ACutShortBackupGivesTheRowsBeforeTheCut) {
  const std::vector<uint8_t> data = DatabaseWith(3000, 4);
  const std::vector<uint8_t> whole = WriteBackup(data, BackupSpec{}).front();
  // The data file supplies the catalog through --backup, while the rows come from the truncated
  // backup.
  TempFile catalog("catalog.mdf");
  catalog.Write(data);
  long long previous = -1;
  // Three cuts, each shorter than the one before: all but the last 4000 bytes, three quarters, and
  // one half.
  for (size_t keep : {whole.size() - 4000, whole.size() * 3 / 4, whole.size() / 2}) {
    SCOPED_TRACE(keep);
    BuiltFiles f;
    // Keeps the first keep bytes of the whole backup.
    AddBackups(f, {std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep))});
    CommandRun run = RunPagewright("export " + f.Backup() + " --backup " + Q(catalog.path()) +
                                   " --tables dbo.Orders --format csv --output -", "", 60);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // Either message is accepted, depending on where the cut falls.
    EXPECT_TRUE(Has(run.err, "is cut short") || Has(run.err, "ends before the end of its backup set")) << run.err;
    // Minus the CSV header line.
    const long long rows = static_cast<long long>(testing::SplitLines(run.out).size()) - 1;
    EXPECT_LE(rows, 3000);
    // A shorter backup never yields more rows, and the first, longest cut must yield some.
    if (previous >= 0) EXPECT_LE(rows, previous);
    if (previous < 0) EXPECT_GT(rows, 0);
    previous = rows;
  }
}

TEST(BuilderBackups, APageFailingItsChecksumIsCountedAsDamage) {
  const std::vector<uint8_t> data = DatabaseWith(3000, 5);
  std::vector<uint8_t> backup = WriteBackup(data, BackupSpec{}).front();
  // The first data page of Orders as the backup holds it: flip a byte of
  // one of its records.
  const std::string marker = "Customer ";
  std::vector<uint8_t> needle;
  // "Customer " as UTF-16LE, each character followed by a zero byte, matching how the nvarchar
  // values are stored.
  for (char c : marker) needle.push_back(static_cast<uint8_t>(c)), needle.push_back(0);
  auto at = std::search(backup.begin(), backup.end(), needle.begin(), needle.end());
  ASSERT_NE(at, backup.end());
  // The marker is 9 characters, or 18 bytes, so at[18] is the low byte of the letter that follows
  // it; flipping bit 0 turns, for example, 'A' (0x41) into 0x40. The page's checksum is not
  // stamped again.
  at[18] ^= 0x01;
  BuiltFiles f;
  AddBackups(f, {backup});
  CommandRun check = RunPagewright("check " + f.Backup());
  EXPECT_EQ(check.exitCode, 2) << check.out;
  // Exactly one page, the altered one, is counted, with exit 2 and a checksum mismatch named.
  EXPECT_TRUE(Has(check.out, "Damaged pages: 1")) << check.out;
  EXPECT_TRUE(Has(check.out, "checksum mismatch")) << check.out;
}

TEST(BuilderBackups, CompressedAndEncryptedSetsAreRefusedWithTheReason) {
  const std::vector<uint8_t> data = DatabaseWith(50, 6);
  BackupSpec compressed;
  // Each set gets a non-zero compression or encryption field and must be refused with exit 1 and
  // its reason.
  compressed.compressionAlgorithm = 1;
  BackupSpec encrypted;
  encrypted.encryptionAlgorithm = 3;
  BuiltFiles f;
  AddBackups(f, {WriteBackup(data, compressed).front(), WriteBackup(data, encrypted).front()});
  CommandRun c = RunPagewright("tables " + f.Backup(0));
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_TRUE(Has(c.err, "backup set 1 is compressed (SQL Server backup compression, MS_XPRESS")) << c.err;
  EXPECT_TRUE(Has(c.err, "this compression cannot be read")) << c.err;
  CommandRun info = RunPagewright("info " + f.Backup(0));
  // info still describes the compressed set instead of refusing it.
  EXPECT_TRUE(Has(info.out, "bytes, compressed")) << info.out;
  CommandRun e = RunPagewright("export " + f.Backup(1) + " --format csv --output -");
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_TRUE(Has(e.err, "backup set 1 is encrypted")) << e.err;
  // A refused export writes nothing to stdout.
  EXPECT_TRUE(e.out.empty());
  // Data streams whose bytes hold no page at all are transformed data, not
  // rows.
  std::vector<uint8_t> scrambled = WriteBackup(data, BackupSpec{}).front();
  const std::vector<uint8_t> tag = {'M', 'Q', 'D', 'A'};
  // Finds the first occurrence of the four-byte tag, then overwrites everything from 24 bytes past
  // it up to the last 8192 bytes of the file with pseudo-random bytes.
  auto stream = std::search(scrambled.begin(), scrambled.end(), tag.begin(), tag.end());
  ASSERT_NE(stream, scrambled.end());
  uint32_t x = 12345;
  // x = x * 1103515245 + 12345, starting from 12345 and keeping bits 16 to 23, so every run writes
  // the same bytes.
  for (auto it = stream + 24; it < scrambled.end() - 8192; ++it) *it = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  BuiltFiles g;
  AddBackups(g, {scrambled});
  CommandRun s = RunPagewright("tables " + g.Backup(), "", 60);
  EXPECT_EQ(s.exitCode, 1);
  // Bytes that hold no page are reported as compressed, with exit 1.
  EXPECT_TRUE(Has(s.err, "is compressed")) << s.err;
}

TEST(BuilderBackups, AFileThatIsNeitherIsSaidOnce) {
  BuiltFiles f;
  std::vector<uint8_t> tapeOnly = WriteBackup(DatabaseWith(5, 7), BackupSpec{}).front();
  tapeOnly.resize(2048);  // the media header and nothing after it
  AddBackups(f, {tapeOnly});
  CommandRun run = RunPagewright("tables " + f.Backup());
  EXPECT_EQ(run.exitCode, 1);
  // stderr must be exactly this one line, prefixed with the program name, so the refusal is
  // reported only once.
  EXPECT_EQ(run.err, "pagewright: " + f.backups[0]->str() + ": the file holds no full backup\n");
}

}  // namespace
}  // namespace pagewright
