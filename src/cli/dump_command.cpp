// pagewright dump FILE OBJECT_ID [--data]: the records of every page the
// mapping scan registered under an object id (the system object map, or the
// data page map with --data), one line per record: page, slot, kind, fixed
// data in hex, then each variable-length value in hex.
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/name_match.h"
#include "catalog/object_details.h"
#include "cli/commands.h"
#include "pagestore/collation_table.h"
#include "records/record_enumeration.h"
#include "records/value_format.h"

namespace pagewright::cli {

namespace {

void DumpPage(DatabaseReader& reader, const ReadContext& read, PageId id) {
  auto page = LoadCatalogPage(reader, read, id);
  if (!page) return;
  std::printf("page %s type %u slots %d ghosts %d\n", id.ToString().c_str(), page->header.pageType,
              page->header.slotCount, page->header.ghostRecordCount);
  for (size_t i = 0; i < page->records.size(); ++i) {
    const CPrimaryRecord* r = RecordAt(*page, i);
    if (r == nullptr) continue;
    std::printf("  %zu kind %d%s%s cols %d fixed[%d] %s", i, r->status.kind, r->invalid ? " invalid" : "",
                r->status.compressed ? " compressed" : "", r->columnCount, r->fixedLength,
                FormatHex(r->FixedData()).c_str());
    for (const auto& v : r->values) std::printf(" | %s%s", v.complex ? "*" : "", FormatHex(r->Bytes(v)).c_str());
    std::printf("\n");
  }
}

// The data pages of the user table `name` names (forgivingly); false after
// saying so when no table is named so.
bool TablePages(const DatabaseCatalog& catalog, const std::string& name, std::vector<PageId>& pages) {
  std::vector<std::string> tables;
  for (const auto& o : catalog.objects)
    if (o.typeCode == "U " && !o.name.empty()) tables.push_back(o.name);
  const NameMatch m = MatchName(tables, name);
  if (!m.index) {
    std::fprintf(stderr, "pagewright: %s\n", NoSuchName("table", name, m.suggestion).c_str());
    return false;
  }
  pages = LoadObjectDetails(catalog, tables[*m.index], "U ", {}).details.tablePages;
  return true;
}

}  // namespace

int RunDump(const Arguments& args) {
  if (args.operands.size() != 2) return Misuse(args, "needs a database file and an object id or table name");
  const std::string& file = args.operands[0];
  const std::string& object = args.operands[1];
  InspectedDatabase db;
  const std::optional<BackupChoice> backup = BackupChoiceOf(args);
  if (!backup || !OpenForInspection(file, db, *backup)) return 1;
  DatabaseReader& reader = *db.reader;
  ReadContext read;
  read.showDeleted = args.Has("--deleted");
  const bool data = args.Has("--data");
  char* end = nullptr;
  const long parsed = std::strtol(object.c_str(), &end, 10);
  if (object.empty() || *end != '\0') {
    // A table's name: the pages its allocation pages or page chain give.
    std::vector<PageId> pages;
    if (!db.catalog || !TablePages(*db.catalog, object, pages)) {
      if (!db.catalog) std::fprintf(stderr, "pagewright dump: %s: no catalog found; name the object id\n", file.c_str());
      return 1;
    }
    for (const PageId& id : pages) DumpPage(reader, read, id);
    return 0;
  }
  if (parsed < INT32_MIN || parsed > INT32_MAX) {
    std::fprintf(stderr, "pagewright dump: %s: not an object id in the page headers\n", object.c_str());
    return 1;
  }
  const auto objectId = static_cast<int32_t>(parsed);
  const PageMap& map = data ? reader.dataPageMap : reader.objectPageMap;
  auto it = map.find(objectId);
  if (it == map.end() || it->second.empty()) {
    std::fprintf(stderr, "pagewright dump: %s: no %s carries object id %d%s\n", file.c_str(),
                 data ? "data page" : "system table page", objectId, data ? "" : " (user tables: add --data)");
    return 1;
  }
  for (const auto& entry : it->second) DumpPage(reader, read, entry.id());
  return 0;
}

}  // namespace pagewright::cli
