/*
 * Builds a damaged database file from fuzz input, opens it, and walks it the way the shell and the
 * export do, collecting violations into one report. Byte 0 selects options. DamagedDatabase edits
 * a built-in base file and reports how many input bytes it used. Any remaining bytes are written
 * as a snapshot file, and the same damaged file is opened a second time through it. Walk builds
 * the catalog, reads module values, visits a bounded number of objects, paging through tables with
 * WalkTable, and then salvages orphan units and streams tables. Both files live in a per-process
 * folder that is removed at exit.
 */
#include "harness/table_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/database_catalog.h"
#include "catalog/object_details.h"
#include "export/export_run.h"
#include "harness/fuzz_databases.h"
#include "pagestore/bytes.h"
#include "pagestore/collation_table.h"
#include "scripts/module_text.h"
#include "snapshot/snapshot_file.h"
#include "tabledata/record_paging.h"
#include "support/read_fixture.h"

namespace pagewright::fuzz {

namespace {

namespace fs = std::filesystem;

// A folder of this process for the damaged file and the snapshot, in memory
// (/dev/shm) where there is one; removed at exit. Nothing else lies in it,
// so the search for secondary files finds none.
const fs::path& WorkFolder() {
  // Never destroyed: the exit handler is registered while the path is being
  // made, so the path's destructor would run before the handler.
  static const fs::path* folder = [] {
    std::error_code ec;
    // /dev/shm is used only when it is a directory this process can write to; otherwise the system
    // temp directory is used.
    fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                       : fs::temp_directory_path();
    // The process id in the folder name keeps concurrent fuzz processes out of each other's files.
    auto* f = new fs::path(base / ("pagewright-fuzz-" + std::to_string(getpid())));
    fs::create_directories(*f);
    std::atexit([] {
      // Errors from the removal are ignored, so cleanup at exit cannot throw.
      std::error_code ignored;
      fs::remove_all(WorkFolder(), ignored);
    });
    return f;
  }();
  return *folder;
}

void WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
  // trunc replaces whatever an earlier run left at the same path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The collation table is loaded once per process, and Prepare copies it into each AppState.
const CollationTable& Collations() {
  static const CollationTable table = [] {
    AppState s;
    s.collations = LoadCollationTable(ExecutableFolder());
    return s.collations;
  }();
  return table;
}

struct Options {
  bool legacyBase = false;
  bool showDeleted = false;
  bool showAdvancedDeleted = false;
  bool advanced = false;
  bool sql2000 = false;
};

// Each option is one bit of the byte. For example, 0x0A sets showDeleted and advanced.
Options ReadOptions(uint8_t b) {
  return Options{(b & 0x01) != 0, (b & 0x02) != 0, (b & 0x04) != 0, (b & 0x08) != 0, (b & 0x10) != 0};
}

void Prepare(AppState& state, const Options& o) {
  state.collations = Collations();
  state.showDeleted = o.showDeleted;
  state.showAdvancedDeleted = o.showAdvancedDeleted;
  // recoveryMode is 2 when the advanced bit is set and 1 otherwise. pageSource starts at 1, and
  // Walk sets it to 2 once modules are read.
  state.recoveryMode = o.advanced ? 2 : 1;
  state.legacyCatalogMode = o.sql2000;
  state.pageSource = 1;
}

// At most one row fault is reported per call: the check stops at the first row with the wrong
// value count or the first cell that is not UTF-8. An oversized page is reported on its own.
void CheckRows(const std::vector<DecodedRow>& rows, size_t columns, const std::string& table, Violations& v) {
  if (rows.size() > static_cast<size_t>(kGridPageRecords))
    v.Add(table + ": a grid page holds " + std::to_string(rows.size()) + " rows");
  for (const DecodedRow& row : rows) {
    if (row.size() != columns) {
      v.Add(table + ": a row has " + std::to_string(row.size()) + " values for " + std::to_string(columns) +
            " columns");
      return;
    }
    for (const std::string& cell : row) {
      if (!IsWellFormedUtf8(cell)) {
        v.Add(table + ": a value is not well-formed UTF-8");
        return;
      }
    }
  }
}

// Every grid page of one table, then one page back; then its first pages
// decoded without placeholders, so that large values are read.
size_t WalkTable(AppState& state, DatabaseReader& reader, DatabaseCatalog& catalog,
                 const std::vector<ColumnDescriptor>& columns, bool advanced, const std::string& table, TableWalk& walk,
                 Violations& v) {
  RecordPaging paging = PagingFor(state, reader, catalog);
  std::vector<DecodedRow> rows = paging.ShowTable(columns, advanced, {});
  CheckRows(rows, columns.size(), table, v);
  size_t total = rows.size();
  // A page holds fewer than 8192 records, so the grid pages of a page list
  // are bounded; paging that goes past the bound does not end.
  const size_t bound = paging.pageList().size() * kPageSize / static_cast<size_t>(kGridPageRecords) + 2;
  size_t gridPages = 1;
  // When paging passes the bound, one violation is reported and the loop breaks, so a harness run
  // always ends.
  while (paging.HasNext()) {
    if (gridPages > bound) {
      v.Add(table + ": paging goes on past " + std::to_string(bound) + " grid pages");
      break;
    }
    rows = paging.NextPage({});
    CheckRows(rows, columns.size(), table, v);
    total += rows.size();
    ++gridPages;
  }
  // After paging to the end, one step back is taken so that backward paging is exercised too.
  if (paging.HasPrevious()) CheckRows(paging.PreviousPage({}), columns.size(), table, v);
  if (!IsWellFormedUtf8(paging.PageLabel())) v.Add(table + ": page label is not well-formed UTF-8");

  RowDecodeContext context{columns};
  // The first DecodeMode flag is set only outside legacy catalog mode and when the selected
  // catalog entry has rowset columns.
  const DecodeMode mode{!state.legacyCatalogMode && !Selected(catalog).tableRowsetColumns.empty(), false};
  const auto& pages = paging.pageList();
  // Only the first two pages are decoded. The first page's rows are kept in the walk, keyed by
  // table name.
  for (size_t i = 0; i < pages.size() && i < 2; ++i) {
    auto pageRows = ReadPageRows(reader, RowsCtx(state), pages[i], context, mode);
    CheckRows(pageRows, columns.size(), table, v);
    if (i == 0) walk.firstPageValues[table] = std::move(pageRows);
  }
  return total;
}

// What the shell does after a scan and on tree clicks.
void Walk(AppState& state, DatabaseReader& reader, const Options& options, TableWalk& walk, Violations& v) {
  std::unique_ptr<DatabaseCatalog> catalog = BuildCatalog(state, reader);
  // Without a catalog nothing is walked, and the walk's counts stay at their defaults.
  if (!catalog) return;
  walk.objects = catalog->objects.size();
  std::vector<ModuleValue> values;
  RetrieveModulesFor(reader, state, *catalog, values, ModuleTableColumns(*catalog), nullptr);
  walk.moduleValues = values.size();
  // Module values are read with pageSource 1; everything after this line uses pageSource 2.
  state.pageSource = 2;

  const std::vector<CatalogObject> objects = catalog->objects;
  size_t tables = 0;
  // At most kMaxObjectsWalked objects are visited, which bounds a run on a catalog that damage has
  // made huge.
  for (size_t i = 0; i < objects.size() && i < kMaxObjectsWalked; ++i) {
    const CatalogObject& o = objects[i];
    if (!IsWellFormedUtf8(o.name)) v.Add("an object name is not well-formed UTF-8");
    // Unnamed objects are skipped, but only after their name has been checked.
    if (o.name.empty()) continue;
    std::vector<ColumnDescriptor> columns = SelectDetails(*catalog, o.name, o.typeCode, values);
    for (const auto& c : columns) {
      if (!IsWellFormedUtf8(c.name) || !IsWellFormedUtf8(c.typeText) || !IsWellFormedUtf8(c.valueText))
        v.Add(o.name + ": a column description is not well-formed UTF-8");
    }
    // isTable reads the object that SelectDetails just selected in the catalog, so the
    // SelectDetails call must come first.
    const bool isTable =
        Selected(*catalog).currentObject.id != -1 && PathOfTypeCode(Selected(*catalog).currentObject.typeCode) == DetailsPath::kTable;
    if (isTable) {
      // tables increments only for tables with columns. Rows add up per name, so tables that share
      // a name sum into one count.
      if (!columns.empty() && tables++ < kMaxTablesWalked)
        walk.rows[o.name] += WalkTable(state, reader, *catalog, columns, options.advanced, o.name, walk, v);
      continue;
    }
    // Non-tables look up their module text by their id written as a decimal string.
    const std::string text = ModuleTextFor(std::to_string(o.id), values);
    if (!IsWellFormedUtf8(text)) v.Add(o.name + ": module text is not well-formed UTF-8");
    if (!text.empty()) walk.moduleTexts[o.name] = text;
    // PK and UQ constraints get a script built from the key columns of their parent object.
    if (o.typeCode == "PK" || o.typeCode == "UQ") {
      std::vector<std::string> keyColumns = KeyColumnsOfConstraint(*catalog, Selected(*catalog), o.parentObjectId, o.bareName);
      const std::string script =
          o.typeCode == "PK" ? PrimaryKeyScript(o.name, keyColumns) : UniqueScript(o.name, o.bareName, keyColumns);
      if (!IsWellFormedUtf8(script)) v.Add(o.name + ": key script is not well-formed UTF-8");
    }
  }

  // The export's path: the units no catalog entry owns salvaged (as
  // --salvage asks, so that every unit of the damaged file is looked at),
  // then every table streamed as an export reads it; each row holds one
  // value per column.
  SalvageRequest request;
  // Orphan units are salvaged as well, so every unit of the damaged file is looked at.
  request.orphans = true;
  const SalvagedDatabase salvaged = SalvageDatabase(reader, RowsCtx(state), *catalog, nullptr, request);
  size_t streamed = 0;
  for (const TableEntry& t : DatabaseTables(*catalog, salvaged.tables)) {
    // The post-increment lets exactly kMaxTablesWalked tables be streamed.
    if (streamed++ >= kMaxTablesWalked) break;
    TableStream stream(reader, *catalog, RowsCtx(state), t, options.advanced);
    const size_t columns = stream.columns().size();
    stream.Read([&](std::vector<TypedRow>& rows) {
      for (const TypedRow& row : rows)
        if (row.cells.size() != columns) {
          v.Add(t.name + ": an exported row has " + std::to_string(row.cells.size()) + " values for " +
                std::to_string(columns) + " columns");
          // Returning false stops the stream at the first row with the wrong value count; true
          // asks for more rows.
          return false;
        }
      return true;
    });
  }
}

}  // namespace

// Bit 0 of byte 0 picks the base file, and the low four bits of byte 1 give 0..15 operations, read
// from byte 2 on. A byte below 0xF0 writes input bytes into a page, 0xF0 truncates the file, 0xF1
// inserts zeros at the front, 0xF2 copies one page over another, and any higher byte zeroes a
// page. consumed receives the number of bytes used.
std::vector<uint8_t> DamagedDatabase(std::span<const uint8_t> input, size_t* consumed) {
  const Options options = ReadOptions(U8At(input, 0));
  const FuzzDatabase& base = options.legacyBase ? LegacyFuzzDatabase() : ModernFuzzDatabase();
  std::vector<uint8_t> file = base.bytes;
  const size_t n = base.pages.size();
  size_t shift = 0;
  // A choice picks a page by index modulo the page count and is moved by the bytes inserted so
  // far. With 5 pages, choice 7 means base.pages[2]; after 100 inserted zeros, that page starts
  // 100 bytes later.
  auto pageAt = [&](uint8_t choice) { return shift + static_cast<size_t>(base.pages[choice % n]) * kPageSize; };
  const int operations = U8At(input, 1) & 0x0F;
  size_t at = 2;
  for (int k = 0; k < operations && at < input.size(); ++k) {
    const uint8_t op = input[at++];
    if (op < 0xF0) {
      const size_t offset = U16At(input, static_cast<int64_t>(at)) % kPageSize;
      size_t length = U8At(input, static_cast<int64_t>(at) + 2);
      at += 3;
      // The length is clipped to the input that is left, so input[at + i] stays in range. With 10
      // bytes left, a length byte of 200 becomes 10.
      length = std::min(length, input.size() - std::min(at, input.size()));
      const size_t to = pageAt(op) + offset;
      // Writing stops at the end of the file, so an edit near the end of a truncated file is cut
      // short.
      for (size_t i = 0; i < length && to + i < file.size(); ++i) file[to + i] = input[at + i];
      at += length;
    } else if (op == 0xF0) {
      // The size is counted in 64-byte units. For example, 3 means 192 bytes.
      const size_t size = size_t{U16At(input, static_cast<int64_t>(at))} * 64;
      at += 2;
      // The file is only ever shortened, never grown.
      if (size < file.size()) file.resize(size);
    } else if (op == 0xF1) {
      const size_t k2 = U16At(input, static_cast<int64_t>(at)) % kPageSize;
      at += 2;
      file.insert(file.begin(), k2, 0);
      // shift keeps later page choices aimed at the same pages after the insertion.
      shift += k2;
    } else if (op == 0xF2) {
      const size_t from = pageAt(U8At(input, static_cast<int64_t>(at)));
      const size_t to = pageAt(U8At(input, static_cast<int64_t>(at) + 1));
      at += 2;
      // A page is copied only when both the source and the target page lie wholly inside the file.
      if (from + kPageSize <= file.size() && to + kPageSize <= file.size())
        std::copy_n(file.begin() + static_cast<long>(from), kPageSize, file.begin() + static_cast<long>(to));
    } else {
      const size_t to = pageAt(U8At(input, static_cast<int64_t>(at)));
      at += 1;
      if (to + kPageSize <= file.size()) std::fill_n(file.begin() + static_cast<long>(to), kPageSize, 0);
    }
  }
  // at can run past the input's end while the operations are read, so the count is clipped to the
  // input's size.
  if (consumed) *consumed = std::min(at, input.size());
  return file;
}

TableHarnessReport RunTableHarness(std::span<const uint8_t> input) {
  TableHarnessReport report;
  const Options options = ReadOptions(U8At(input, 0));
  size_t consumed = 0;
  const std::vector<uint8_t> file = DamagedDatabase(input, &consumed);
  const std::string mdf = (WorkFolder() / "damaged.mdf").string();
  WriteFile(mdf, file);

  {
    // The reader of this block goes out of scope before the snapshot pass opens the same file.
    AppState state;
    Prepare(state, options);
    auto reader = OpenForTest(state, mdf, mdf, nullptr);
    report.damaged.opened = reader->openSucceeded();
    if (report.damaged.opened) Walk(state, *reader, options, report.damaged, report.violations);
  }

  // Whatever the edits did not consume becomes the snapshot file.
  const std::span<const uint8_t> snapshot = input.subspan(consumed);
  if (!snapshot.empty()) {
    report.snapshotGiven = true;
    const std::string path = (WorkFolder() / "damaged.KVSNAPDB").string();
    WriteFile(path, snapshot);
    // The header's database path is checked before the snapshot is opened.
    if (auto header = ReadSnapshotHeader(path); header && !IsWellFormedUtf8(header->databasePath))
      report.violations.Add("snapshot database path is not well-formed UTF-8");
    AppState state;
    Prepare(state, options);
    state.snapshotMode = true;
    state.snapshotPath = path;
    state.snapshotSourcePath = mdf;
    // The same damaged file is opened, with page maps read from the snapshot file given to the
    // reader.
    auto reader = OpenForTest(
        state, mdf, mdf, nullptr, [&path](DatabaseReader& r) { return ReadSnapshotMapsFor(path, r, nullptr); });
    report.snapshot.opened = reader->openSucceeded();
    if (report.snapshot.opened) Walk(state, *reader, options, report.snapshot, report.violations);
  }
  return report;
}

}  // namespace pagewright::fuzz
