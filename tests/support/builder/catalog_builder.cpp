/*
 * Builds a test database image whose system catalog describes the tables, constraints and modules
 * given to it, in either the modern catalog layout or the legacy one. Build starts a
 * DatabaseBuilder with page 0 and the boot page, then hands out object ids: tables first, modules
 * next, then each table's primary key, foreign keys, checks and unique keys. BuildModern or
 * BuildLegacy then writes each table's data pages and IAM page through WriteTableData, collecting
 * catalog rows in memory and writing them to pages last. Build then optionally writes the PFS
 * page, clears the PFS bytes of given-up pages, and lets the tweak callback edit every page. ids_
 * and built_ are refilled on each Build, and ObjectIdOf reads ids_.
 */
#include "support/builder/catalog_builder.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "pagestore/page_check.h"
#include "support/builder/page_protection.h"

namespace pagewright::build {

namespace {

// sysrscols' packed type: the system type id in bits 0-7, then the max
// length in bits 8-23 (0 for the max types), or precision and scale of
// decimal and numeric, or the scale of the time types.
int32_t TypeInformation(const ColumnSpec& c) {
  // Example: a varchar of maxLength 50 packs the type id with 0x3200; decimal(10,2) packs the type
  // id with 0x0A00 and 0x20000. A negative maxLength (the max types) leaves only the type id.
  switch (c.type) {
    case kSqlDecimal:
    case kSqlNumeric: return c.type | (c.precision << 8) | (c.scale << 16);
    case kSqlTime:
    case kSqlDatetime2:
    case kSqlDatetimeoffset: return c.type | (c.scale << 8);
    case kSqlBinary: case kSqlVarbinary: case kSqlChar: case kSqlVarchar: case kSqlNchar: case kSqlNvarchar:
    case kSqlText: case kSqlNtext: case kSqlImage: case kSqlXml:
      return c.type | (c.maxLength < 0 ? 0 : (c.maxLength & 0xFFFF) << 8);
    default: return c.type;
  }
}


// 8000 bytes. WriteRecords charges each record its own size plus 2 bytes for its slot against
// this.
constexpr int kRecordArea = 8096 - 96;  // bytes of records and slots a page holds

// Takes and returns the buffer by value, so callers reassign it. Writing past the end first grows
// the buffer with zero bytes.
Bytes Put(Bytes b, size_t at, const Bytes& v) {
  if (b.size() < at + v.size()) b.resize(at + v.size(), 0);
  std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
  return b;
}

// A system table row: fixed bytes and variable values (no nulls).
Bytes SystemRow(const Bytes& fixed, const std::vector<Bytes>& variable, int16_t columns) {
  RecordBuilder r;
  r.Fixed(fixed);
  for (const auto& v : variable) r.Variable(v);
  r.Columns(columns);
  return r.Build();
}

// A 6-byte page reference: the page number (4 bytes) followed by the file id (2 bytes),
// little-endian.
Bytes StoredRef(uint32_t page, uint16_t file) { return Concat({LE<uint32_t>(page), LE<uint16_t>(file)}); }

// The three named schemas have fixed ids. Any other schema gets an id from 6 to 1005, taken from
// the standard library's string hash.
int32_t SchemaIdOf(const std::string& schema) {
  if (schema == "dbo") return 1;
  if (schema == "sys") return 4;
  if (schema == "SalesLT") return 5;
  return 6 + static_cast<int32_t>(std::hash<std::string>{}(schema) % 1000);
}

// Counts the given rows and the rows written before columns were added. Ghost rows are not
// counted.
int64_t RowsGiven(const TableDef& t) { return static_cast<int64_t>(t.rows.size() + t.rowsBeforeAdd.size()); }

// Positions for `count` pages of one table: up to eight pages anywhere;
// beyond that whole extents, as SQL Server gives a growing table uniform
// extents.
std::vector<uint32_t> DataPagePositions(DatabaseBuilder& db, size_t count) {
  std::vector<uint32_t> positions;
  for (size_t i = 0; i < count; ++i) {
    // Each of the first eight pages is placed wherever AllocatePosition puts it, so single pages
    // need not share an extent.
    if (i < 8 || count <= 8) {
      positions.push_back(db.AllocatePosition());
    } else {
      if ((i - 8) % 8 == 0) {
        // Rounds the current page count up to the next extent boundary, so a new extent never
        // overlaps pages already placed.
        uint32_t start = (db.pageCount() + 7) / 8 * 8;
        // The extent of a PFS page (every 8088 pages) is no table's.
        if (start > 0 && (start % kPfsInterval == 0 || (start + 7) % kPfsInterval < 7)) {
          db.EnsurePages(start + 8);
          for (uint32_t k = 0; k < 8; ++k) db.SetPage(start + k, PageBuilder(0, static_cast<int32_t>(start + k)));
          start += 8;
        }
        db.EnsurePages(start + 8);
        for (uint32_t k = 0; k < 8; ++k) db.SetPage(start + k, PageBuilder(0, static_cast<int32_t>(start + k)));
      }
      // The page's slot in the newest extent. Pages 9 to 16 fill one extent, and page 17 starts
      // another.
      positions.push_back(db.pageCount() - 8 + static_cast<uint32_t>((i - 8) % 8));
    }
  }
  return positions;
}

}  // namespace

// Builds an IAM page (type 10) of two records. The first is a 90-byte header: object id at 28, a
// reference to page 0 of file 1 at 36, the single-page count at byte 34, and up to eight 6-byte
// single-page references from offset 42. The second is a 7988-byte extent bitmap. 7988 bytes × 8
// bits × 8 pages = 511232 pages, so the bitmap counts extents from `base`, the IAM's position
// rounded down to that span.
std::vector<uint8_t> IamPageBytes(uint32_t position, int32_t headerObjectId, const std::vector<uint32_t>& pages) {
  PageBuilder p(10, static_cast<int32_t>(position));
  p.ObjectId(headerObjectId);
  Bytes header(90, 0);
  header = Put(header, 28, LE<int32_t>(headerObjectId));
  header = Put(header, 36, StoredRef(0, 1));
  const uint32_t base = position / 511232 * 511232;
  Bytes bitmap(7988, 0);
  int single = 0;
  std::set<uint32_t> extents;
  for (uint32_t page : pages) {
    // Pages of whole extents go to the bitmap; the others are single pages.
    uint32_t extentStart = page / 8 * 8;
    bool wholeExtent = true;
    for (uint32_t k = 0; k < 8; ++k)
      if (std::find(pages.begin(), pages.end(), extentStart + k) == pages.end()) wholeExtent = false;
    if (wholeExtent) {
      // The set keeps each extent once, however many of its pages refer to it. Example: pages
      // 40..47 with base 0 give extent 5, which is bit 5 of byte 0.
      extents.insert((extentStart - base) / 8);
    } else if (single < 8) {
      header = Put(header, static_cast<size_t>(42 + 6 * single), StoredRef(page, 1));
      ++single;
    } else {
      // Past the eight single pages the table owns uniform extents: the
      // last one may be partly empty (the pages it has not used yet).
      extents.insert((extentStart - base) / 8);
    }
  }
  // Extent e sets bit e % 8 of byte e / 8.
  for (uint32_t e : extents) bitmap[e / 8] |= static_cast<uint8_t>(1u << (e % 8));
  header[34] = static_cast<uint8_t>(single);
  // Both records are written with no columns and no null bitmap, as raw fixed bytes.
  p.AddRecord(RecordBuilder().Fixed(header).Columns(0).WithoutNullBitmap().Build());
  p.AddRecord(RecordBuilder().Fixed(bitmap).Columns(0).WithoutNullBitmap().Build());
  return p.Bytes();
}

// A legacy catalog always gets version 539, whatever `version` is passed.
CatalogBuilder::CatalogBuilder(bool legacy, uint16_t version) : legacy_(legacy), version_(legacy ? 539 : version) {}

CatalogBuilder& CatalogBuilder::DatabaseName(const std::u16string& name) {
  name_ = name;
  return *this;
}
CatalogBuilder& CatalogBuilder::Collation(int32_t collationId) {
  collation_ = collationId;
  return *this;
}
void CatalogBuilder::AddTable(TableDef table) {
  // A table with key columns but no key name gets "PK_" followed by its own name.
  if (table.primaryKeyName.empty() && !table.primaryKey.empty()) table.primaryKeyName = "PK_" + table.name;
  tables_.push_back(std::move(table));
}
void CatalogBuilder::AddModule(ModuleDef module) { modules_.push_back(std::move(module)); }
CatalogBuilder& CatalogBuilder::Tweak(std::function<void(uint32_t, std::vector<uint8_t>&)> tweak) {
  tweak_ = std::move(tweak);
  return *this;
}
CatalogBuilder& CatalogBuilder::Pfs(bool write) {
  pfs_ = write;
  return *this;
}

// A name that contains a dot is taken as already qualified, and the schema is ignored. Example:
// ("dbo", "Orders") gives "dbo.Orders"; ("x", "s.T") gives "s.T".
std::string CatalogBuilder::Key(const std::string& schema, const std::string& name) {
  return name.find('.') == std::string::npos ? schema + "." + name : name;
}

// Looks the name up in schema dbo unless it is qualified. Returns 0 when the name is unknown, or
// before Build has filled ids_.
int32_t CatalogBuilder::ObjectIdOf(const std::string& name) const {
  auto it = ids_.find(Key("dbo", name));
  return it == ids_.end() ? 0 : it->second;
}

// Packs records into pages in order, never splitting one. A page is closed when the next record
// plus its slot would pass kRecordArea, or when rowsPerPage (if positive) is reached. A record
// never starts a page alone unless the current page is empty, so an oversized record still gets a
// page. Example: 3000-byte records cost 3002 each, so two fit (6004) and a third would need 9006.
// With no records, one empty page is still written.
std::vector<uint32_t> CatalogBuilder::WriteRecords(DatabaseBuilder& db, int32_t headerObjectId,
                                                   const std::vector<Bytes>& records, uint8_t pageType,
                                                   int rowsPerPage) {
  std::vector<std::vector<const Bytes*>> pages(1);
  int used = 0;
  for (const auto& r : records) {
    int need = static_cast<int>(r.size()) + 2;
    bool full = used + need > kRecordArea || (rowsPerPage > 0 && static_cast<int>(pages.back().size()) >= rowsPerPage);
    if (full && !pages.back().empty()) {
      pages.emplace_back();
      used = 0;
    }
    pages.back().push_back(&r);
    used += need;
  }
  std::vector<uint32_t> positions = DataPagePositions(db, pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    PageBuilder p(pageType, static_cast<int32_t>(positions[i]));
    p.ObjectId(headerObjectId);
    // Pages are chained in list order, all in file 1. The first page has no previous link and the
    // last has no next.
    if (i > 0) p.Previous(PageId{1, static_cast<int32_t>(positions[i - 1])});
    if (i + 1 < pages.size()) p.Next(PageId{1, static_cast<int32_t>(positions[i + 1])});
    int ghosts = 0;
    for (const Bytes* r : pages[i]) {
      p.AddRecord(*r);
      // Bits 1-3 of the status byte equal to 6 mark a ghost record; the dropped-table code in
      // BuildModern sets the same value.
      if (((*r)[0] >> 1 & 7) == 6) ++ghosts;
    }
    p.GhostCount(static_cast<int16_t>(ghosts));
    db.SetPage(positions[i], p);
  }
  return positions;
}

// Places pages that the caller built. It overwrites each page's own id, object id and both links,
// so the caller's values for these never survive. The ends get a null link {0, 0}.
std::vector<uint32_t> CatalogBuilder::WritePages(DatabaseBuilder& db, int32_t headerObjectId,
                                                 std::vector<PageBuilder> pages) {
  std::vector<uint32_t> positions = DataPagePositions(db, pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    PageBuilder& p = pages[i];
    p.ThisPage(PageId{1, static_cast<int32_t>(positions[i])});
    p.ObjectId(headerObjectId);
    p.Previous(i > 0 ? PageId{1, static_cast<int32_t>(positions[i - 1])} : PageId{0, 0});
    p.Next(i + 1 < pages.size() ? PageId{1, static_cast<int32_t>(positions[i + 1])} : PageId{0, 0});
    db.SetPage(positions[i], p);
  }
  return positions;
}

void CatalogBuilder::WriteTableData(DatabaseBuilder& db, const TableDef& t, BuiltTable& b, int32_t headerObjectId) {
  // A table's dataPages callback replaces row encoding completely. Its rows, ghost rows and
  // rowsPerPage are not used.
  if (t.dataPages) {
    std::vector<PageBuilder> pages = t.dataPages(t, db);
    // With no pages there is no IAM page either, and b.dataPages and b.iamPage are left as they
    // were.
    if (pages.empty()) return;
    b.dataPages = WritePages(db, headerObjectId, std::move(pages));
    b.iamPage = db.AllocatePosition();
    db.SetPage(b.iamPage, IamPageBytes(b.iamPage, headerObjectId, b.dataPages));
    return;
  }
  std::vector<Bytes> records;
  // Rows from before the column additions are encoded without the last addedColumns columns. The
  // min keeps the range valid when addedColumns exceeds the column count.
  const std::vector<ColumnSpec> before(t.columns.begin(), t.columns.end() - std::min<size_t>(t.addedColumns, t.columns.size()));
  for (const auto& row : t.rowsBeforeAdd) records.push_back(EncodeRow(before, row));
  for (const auto& row : t.rows) records.push_back(EncodeRow(t.columns, row));
  // Ghost rows are encoded with record type 6, which WriteRecords counts into the page's ghost
  // count.
  for (const auto& row : t.ghostRows) records.push_back(EncodeRow(t.columns, row, 6));
  if (records.empty()) return;
  b.dataPages = WriteRecords(db, headerObjectId, records, 1, t.rowsPerPage);
  // The IAM page is allocated after the data pages, so it follows them in the file.
  b.iamPage = db.AllocatePosition();
  db.SetPage(b.iamPage, IamPageBytes(b.iamPage, headerObjectId, b.dataPages));
}

DatabaseBuilder CatalogBuilder::Build() {
  DatabaseBuilder db(16);
  db.SetPage(0, PageBuilder(15, 0));
  db.Boot(BootInfo{name_, version_, collation_});
  // Clearing both maps lets Build run again on the same builder without stale entries.
  built_.clear();
  ids_.clear();
  // Object ids in the style SQL Server hands them out.
  int32_t next = 245575913;
  // Past about 118 objects the sum leaves int32: ids go on modulo the prime
  // 2^31 - 1, so they stay positive and distinct.
  auto nextId = [&next] {
    next = static_cast<int32_t>((static_cast<int64_t>(next) + 16000057) % 2147483647);
    return next;
  };
  for (const auto& t : tables_) ids_[Key(t.schema, t.name)] = nextId();
  for (const auto& m : modules_) ids_[Key(m.schema, m.name)] = nextId();
  for (const auto& t : tables_) {
    if (!t.primaryKey.empty()) ids_[Key(t.schema, t.primaryKeyName)] = nextId();
    for (const auto& fk : t.foreignKeys) ids_[Key(t.schema, fk.name)] = nextId();
    for (const auto& ck : t.checkConstraints) ids_[Key(t.schema, ck.first)] = nextId();
    for (const auto& uq : t.uniqueKeys) ids_[Key(t.schema, uq.first)] = nextId();
  }
  if (legacy_) {
    BuildLegacy(db);
  } else {
    BuildModern(db);
  }
  // Any dropped or truncated table forces the PFS page, so its given-up pages can be marked.
  const bool fates = std::any_of(tables_.begin(), tables_.end(), [](const TableDef& t) { return t.fate != TableFate::kLive; });
  if (pfs_ || fates) {
    WritePfsPage(db);
    // Pages given up keep their bytes; only their PFS byte changes.
    for (const auto& [name, b] : built_) {
      // earlierPages holds the pages a truncation left behind, including that unit's IAM page. A
      // dropped table also gives up its current data and IAM pages.
      std::vector<uint32_t> givenUp = b.earlierPages;
      const TableDef* t = nullptr;
      for (const TableDef& d : tables_)
        if (Key(d.schema, d.name) == name) t = &d;
      if (t != nullptr && t->fate == TableFate::kDropped) {
        givenUp.insert(givenUp.end(), b.dataPages.begin(), b.dataPages.end());
        if (b.iamPage != 0) givenUp.push_back(b.iamPage);
      }
      for (uint32_t p : givenUp)
        if (p < kPfsInterval) db.PageBytes(1)[96 + 4 + p] = 0;
    }
  }
  if (tweak_) {
    // The tweak runs last, so it sees and may change the final bytes of every page, PFS bytes
    // included.
    for (uint32_t p = 0; p < db.pageCount(); ++p) tweak_(p, db.PageBytes(p));
  }
  return db;
}

// Collects rows for each system table in memory while writing each user table's data as it goes.
// All catalog pages are written at the end, so they follow every data page. The ids 3, 5, 7, 34
// and 41 given to the system-table objects are the same ids used as page object ids when those
// tables are written.
void CatalogBuilder::BuildModern(DatabaseBuilder& db) {
  std::vector<Bytes> clsobjs, schobjs, colpars, scalartypes, rowsets, allocunits, rscols, idxstats, iscols, objrefs,
      objvalues;
  // Schemas (class 50).
  std::set<std::string> schemas = {"dbo", "sys"};
  for (const auto& t : tables_) schemas.insert(t.schema);
  for (const auto& m : modules_) schemas.insert(m.schema);
  for (const auto& s : schemas) {
    // A schema row: class byte 50, the schema id, a zero int, eight zero bytes and the UTF-16
    // name, for 8 columns.
    Bytes fixed = Concat({Bytes{50}, LE<int32_t>(SchemaIdOf(s)), LE<int32_t>(0), Bytes(8, 0)});
    clsobjs.push_back(SystemRow(fixed, {Utf16(std::u16string(s.begin(), s.end()))}, 8));
  }
  auto object = [&](int32_t id, const std::string& schema, const std::string& name, const std::string& type,
                    int32_t parent) {
    // Reads type[0] and type[1], so a type code needs two characters; one-letter codes are padded
    // with a space. The byte after the parent id is 1 exactly when a parent is given.
    Bytes fixed = Concat({LE<int32_t>(id), LE<int32_t>(SchemaIdOf(schema)), Bytes{0}, LE<int32_t>(0),
                          Bytes{static_cast<uint8_t>(type[0]), static_cast<uint8_t>(type[1])}, LE<int32_t>(parent),
                          Bytes{static_cast<uint8_t>(parent ? 1 : 0)}, LE<int32_t>(0), Bytes(16, 0)});
    schobjs.push_back(SystemRow(fixed, {Utf16(std::u16string(name.begin(), name.end()))}, 11));
  };
  // A few system tables, as every database lists them.
  object(3, "sys", "sysrscols", "S ", 0);
  object(5, "sys", "sysrowsets", "S ", 0);
  object(7, "sys", "sysallocunits", "S ", 0);
  object(34, "sys", "sysschobjs", "S ", 0);
  object(41, "sys", "syscolpars", "S ", 0);

  std::set<uint8_t> types;
  int64_t rowsetCounter = 0;
  std::map<int32_t, int32_t> partitionsOf;  // object id -> partitions written
  for (const auto& t : tables_) {
    // The catalog rows this table adds: a dropped table's are removed again
    // or left as ghost records.
    std::vector<std::vector<Bytes>*> rowLists = {&schobjs, &colpars, &rowsets, &allocunits, &rscols, &idxstats, &iscols, &objvalues};
    std::vector<size_t> before;
    for (auto* list : rowLists) before.push_back(list->size());
    BuiltTable& b = built_[Key(t.schema, t.name)];
    const bool extraPartition = !t.partitionOf.empty();
    // An extra partition shares the object id of the table named by partitionOf, resolved in this
    // table's schema. It gets its own rowset, allocation unit and data, but no object row and no
    // syscolpars rows.
    b.objectId = ids_[Key(t.schema, extraPartition ? t.partitionOf : t.name)];
    // Partitions of one object are numbered 1, 2, … in table order, unless partitionNumber gives a
    // value of its own.
    int32_t partitionNumber = ++partitionsOf[b.objectId];
    if (t.partitionNumber > 0) partitionNumber = t.partitionNumber;
    if (!extraPartition) object(b.objectId, t.schema, t.name, t.typeCode, 0);
    ++rowsetCounter;
    // Example: the first table gets rowset id 0x0100000000010000 and page key 1001 (0x3E9). Its
    // allocation unit id is then 0x0100000003E90000, whose upper 16 bits are 0x0100.
    b.rowsetId = (int64_t{1} << 56) | (rowsetCounter << 16);
    b.pageKey = 1000 + static_cast<int32_t>(rowsetCounter);
    b.allocationUnitId = (int64_t{1} << 56) | (static_cast<int64_t>(b.pageKey) << 16);
    // Data pages carry the page key, not the object id, as their header object id.
    WriteTableData(db, t, b, b.pageKey);
    // Headers name the allocation unit by both parts of its id: the object
    // id at 24 and the upper 16 bits at 6 (the index id field).
    for (uint32_t p : b.dataPages) StoreLittleEndian<uint16_t>(db.PageBytes(p).data() + 6, static_cast<uint16_t>(b.allocationUnitId >> 48));
    // The IAM page exists only when there are data pages, since WriteTableData writes both
    // together.
    if (!b.dataPages.empty())
      StoreLittleEndian<uint16_t>(db.PageBytes(b.iamPage).data() + 6, static_cast<uint16_t>(b.allocationUnitId >> 48));
    auto placement = PlaceColumns(t.columns);
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ColumnSpec& c = t.columns[i];
      types.insert(c.type);
      // Status bits: 1 when not nullable, 4 for identity, bit 24 for sparse.
      int32_t status = (c.nullable ? 0 : 1) | (c.identity ? 4 : 0) | (c.sparse ? (1 << 24) : 0);
      Bytes fixed = Concat({LE<int32_t>(b.objectId), LE<int16_t>(0), LE<int32_t>(static_cast<int32_t>(i) + 1),
                            Bytes{c.type}, LE<int32_t>(c.type), LE<int16_t>(c.maxLength), Bytes{c.precision},
                            Bytes{c.scale}, LE<int32_t>(IsVariableType(c) || c.type == kSqlChar || c.type == kSqlNchar
                                                             ? c.collationId
                                                             : 0),
                            LE<int32_t>(status), LE<int16_t>(c.maxLength), LE<int32_t>(0), LE<int32_t>(0),
                            LE<int32_t>(0)});
      std::vector<Bytes> var = {Utf16(std::u16string(c.name.begin(), c.name.end()))};
      if (c.identity) {
        // The identity value holds the table's row count, the identity pair's first and second
        // values, and a zero byte.
        var.push_back(Concat({LE<int32_t>(static_cast<int32_t>(t.rows.size())),
                              LE<int32_t>(static_cast<int32_t>(c.identity->first)),
                              LE<int32_t>(static_cast<int32_t>(c.identity->second)), Bytes{0}}));
      }
      if (!extraPartition) colpars.push_back(SystemRow(fixed, var, 16));
      // A variable column (negative leafOffset) keeps only the low 16 bits, so -2 becomes 0xFFFE.
      // A fixed column puts its bit position above its leaf offset.
      int32_t offset = placement[i].leafOffset < 0 ? placement[i].leafOffset & 0xFFFF
                                                   : (placement[i].bitPosition << 16) | placement[i].leafOffset;
      Bytes rs = Concat({LE<int64_t>(b.rowsetId), LE<int32_t>(static_cast<int32_t>(i) + 1),
                         LE<int32_t>(static_cast<int32_t>(i) + 1), LE<int64_t>(0), LE<int32_t>(TypeInformation(c)),
                         LE<int32_t>(static_cast<int32_t>(i) + 1), LE<int16_t>(0), LE<int16_t>(c.maxLength),
                         LE<int32_t>(0), LE<int32_t>(offset), LE<int32_t>(placement[i].nullBit),
                         LE<int16_t>(placement[i].bitPosition)});
      // A default kept for records that lack the column: the row's last
      // column, a sql_variant.
      rscols.push_back(c.storedDefault ? SystemRow(rs, {*c.storedDefault}, 13) : SystemRow(rs, {}, 13));
    }
    // Index id 1 describes a clustered table and 0 a heap.
    const int32_t baseIndexId = t.clustered ? 1 : 0;
    rowsets.push_back(SystemRow(Concat({LE<int64_t>(b.rowsetId), Bytes{1}, LE<int32_t>(b.objectId), LE<int32_t>(baseIndexId),
                                        LE<int32_t>(partitionNumber), LE<int32_t>(0), LE<int16_t>(1),
                                        LE<int64_t>(t.rowCount >= 0 ? t.rowCount : RowsGiven(t))}),
                                {}, 9));
    // The first page is stored twice, for the first page and the root. An empty table stores page
    // 0 with file 0, and an IAM reference of 0 as well.
    uint32_t first = b.dataPages.empty() ? 0 : b.dataPages.front();
    allocunits.push_back(SystemRow(Concat({LE<int64_t>(b.allocationUnitId), Bytes{1}, LE<int64_t>(b.rowsetId),
                                           LE<int32_t>(0), LE<int16_t>(1), StoredRef(first, first ? 1 : 0),
                                           StoredRef(first, first ? 1 : 0), StoredRef(b.iamPage, b.iamPage ? 1 : 0)}),
                                   {}, 9));
    if (!t.primaryKey.empty()) {
      int32_t pkId = ids_[Key(t.schema, t.primaryKeyName)];
      object(pkId, t.schema, t.primaryKeyName, "PK", b.objectId);
      // An index of a primary key: status bits 0x1 and 0x20 (primary key),
      // 0x8 (unique).
      idxstats.push_back(SystemRow(Concat({LE<int32_t>(b.objectId), LE<int32_t>(t.clustered ? 1 : 2),
                                           LE<int32_t>(0x29), LE<int32_t>(0), Bytes{0}, Bytes{1}, Bytes{0},
                                           LE<int32_t>(1), LE<int32_t>(0), LE<int64_t>(b.rowsetId + 1)}),
                                   {Utf16(std::u16string(t.primaryKeyName.begin(), t.primaryKeyName.end()))}, 11));
      for (size_t k = 0; k < t.primaryKey.size(); ++k) {
        iscols.push_back(SystemRow(Concat({LE<int32_t>(b.objectId), LE<int32_t>(t.clustered ? 1 : 2),
                                           LE<int32_t>(static_cast<int32_t>(k) + 1), LE<int32_t>(0),
                                           LE<int32_t>(t.primaryKey[k] + 1), Bytes{0}, Bytes{0}}),
                                   {}, 7));
      }
    }
    for (size_t u = 0; u < t.uniqueKeys.size(); ++u) {
      const auto& [uqName, uqColumns] = t.uniqueKeys[u];
      object(ids_[Key(t.schema, uqName)], t.schema, uqName, "UQ", b.objectId);
      // The index behind a unique constraint: status bits 0x1, 0x8 (unique)
      // and 0x40 (unique constraint); index ids after the primary key's.
      const auto indexId = static_cast<int32_t>(3 + u);
      idxstats.push_back(SystemRow(Concat({LE<int32_t>(b.objectId), LE<int32_t>(indexId), LE<int32_t>(0x49),
                                           LE<int32_t>(0), Bytes{0}, Bytes{2}, Bytes{0}, LE<int32_t>(1), LE<int32_t>(0),
                                           LE<int64_t>(b.rowsetId + indexId)}),
                                   {Utf16(std::u16string(uqName.begin(), uqName.end()))}, 11));
      for (size_t k = 0; k < uqColumns.size(); ++k) {
        iscols.push_back(SystemRow(Concat({LE<int32_t>(b.objectId), LE<int32_t>(indexId),
                                           LE<int32_t>(static_cast<int32_t>(k) + 1), LE<int32_t>(0),
                                           LE<int32_t>(uqColumns[k] + 1), Bytes{0}, Bytes{0}}),
                                   {}, 7));
      }
    }
    for (const auto& ck : t.checkConstraints) {
      int32_t id = ids_[Key(t.schema, ck.first)];
      object(id, t.schema, ck.first, "C ", b.objectId);
      // The check text goes in the second variable value, after an empty first one.
      objvalues.push_back(SystemRow(Concat({Bytes{1}, LE<int32_t>(id), LE<int32_t>(0), LE<int32_t>(0)}),
                                    {Bytes{}, Utf16(ck.second)}, 6));
    }
    // The earlier unit gets key 5000 + counter, and its pages are written after the current data.
    // No catalog row names it; Build later clears the PFS bytes of these pages.
    if (t.fate == TableFate::kTruncated && !t.rowsBeforeTruncate.empty()) {
      // TRUNCATE TABLE gives the table new allocation units; the earlier one
      // keeps its pages, given up.
      const int32_t earlierKey = 5000 + static_cast<int32_t>(rowsetCounter);
      b.earlierAllocationUnitId = (int64_t{1} << 56) | (static_cast<int64_t>(earlierKey) << 16);
      std::vector<Bytes> records;
      for (const auto& row : t.rowsBeforeTruncate) records.push_back(EncodeRow(t.columns, row));
      b.earlierPages = WriteRecords(db, earlierKey, records, 1, t.rowsPerPage);
      const uint32_t iam = db.AllocatePosition();
      db.SetPage(iam, IamPageBytes(iam, earlierKey, b.earlierPages));
      b.earlierPages.push_back(iam);
      for (uint32_t p : b.earlierPages)
        StoreLittleEndian<uint16_t>(db.PageBytes(p).data() + 6, static_cast<uint16_t>(b.earlierAllocationUnitId >> 48));
    }
    // A dropped table's data pages stay written either way. Only its catalog rows are cut back to
    // their earlier sizes, or kept as ghosts.
    if (t.fate == TableFate::kDropped) {
      for (size_t k = 0; k < rowLists.size(); ++k) {
        auto& list = *rowLists[k];
        if (!t.ghostCatalogRows) {
          list.resize(before[k]);
          continue;
        }
        for (size_t i = before[k]; i < list.size(); ++i)
          list[i][0] = static_cast<uint8_t>((list[i][0] & ~0x0E) | (6 << 1));  // a ghost data record
      }
    }
  }
  // Foreign keys: the constraint object and its column references.
  for (const auto& t : tables_) {
    const BuiltTable& b = built_[Key(t.schema, t.name)];
    for (const auto& fk : t.foreignKeys) {
      int32_t id = ids_[Key(t.schema, fk.name)];
      object(id, t.schema, fk.name, "F ", b.objectId);
      int32_t referenced = ids_[Key(t.schema, fk.referencedTable)];
      // objrefs classes: 27 for the constraint, then 28 for each referencing column and 29 for
      // each referenced column. Column indexes are stored 1-based. referencedColumns must have at
      // least as many entries as columns.
      objrefs.push_back(SystemRow(Concat({Bytes{27}, LE<int32_t>(id), LE<int32_t>(0), LE<int32_t>(referenced),
                                          LE<int32_t>(1), LE<int32_t>(0)}),
                                  {}, 6));
      for (size_t k = 0; k < fk.columns.size(); ++k) {
        auto ordinal = static_cast<int32_t>(k) + 1;
        objrefs.push_back(SystemRow(Concat({Bytes{28}, LE<int32_t>(id), LE<int32_t>(ordinal), LE<int32_t>(b.objectId),
                                            LE<int32_t>(fk.columns[k] + 1), LE<int32_t>(0)}),
                                    {}, 6));
        objrefs.push_back(SystemRow(Concat({Bytes{29}, LE<int32_t>(id), LE<int32_t>(ordinal), LE<int32_t>(referenced),
                                            LE<int32_t>(fk.referencedColumns[k] + 1), LE<int32_t>(0)}),
                                    {}, 6));
      }
    }
  }
  for (const auto& m : modules_) {
    int32_t id = ids_[Key(m.schema, m.name)];
    object(id, m.schema, m.name, m.typeCode, m.parentTable.empty() ? 0 : ids_[Key(m.schema, m.parentTable)]);
    // Splits the definition into pieces of pieceLength UTF-16 units, numbered from 0. Example:
    // 9000 units with a pieceLength of 4000 give pieces of 4000, 4000 and 1000. An empty
    // definition still gets one empty piece 0.
    for (size_t at = 0, piece = 0; at < m.definition.size() || piece == 0; at += m.pieceLength, ++piece) {
      std::u16string part = m.definition.substr(at, m.pieceLength);
      objvalues.push_back(SystemRow(Concat({Bytes{1}, LE<int32_t>(id), LE<int32_t>(0),
                                            LE<int32_t>(static_cast<int32_t>(piece))}),
                                    {Bytes{}, Utf16(part)}, 6));
      if (m.definition.empty()) break;
    }
  }
  // One row for each distinct column type, in ascending type id, because `types` is a set.
  for (uint8_t t : types) {
    std::string name = SqlTypeName(t);
    scalartypes.push_back(SystemRow(Concat({LE<int32_t>(t), LE<int32_t>(4), Bytes{t}, LE<int16_t>(8), Bytes{0},
                                            Bytes{0}, LE<int32_t>(0), LE<int32_t>(0), Bytes(9, 0), LE<int32_t>(0),
                                            LE<int32_t>(0)}),
                                    {Utf16(std::u16string(name.begin(), name.end()))}, 12));
  }
  // clsobjs and schobjs always have rows. The next five lists are written even when empty, which
  // gives one empty page; the rest are written only when they have rows.
  WriteRecords(db, 64, clsobjs);
  WriteRecords(db, 34, schobjs);
  WriteRecords(db, 41, colpars);
  WriteRecords(db, 50, scalartypes);
  WriteRecords(db, 5, rowsets);
  WriteRecords(db, 7, allocunits);
  WriteRecords(db, 3, rscols);
  if (!idxstats.empty()) WriteRecords(db, 54, idxstats);
  if (!iscols.empty()) WriteRecords(db, 55, iscols);
  if (!objrefs.empty()) WriteRecords(db, 74, objrefs);
  if (!objvalues.empty()) WriteRecords(db, 60, objvalues);
}

// Writes the older catalog. Object rows hold the bare name with no schema, and a table's page key
// is its object id. Dropped and truncated tables, partitions, check and unique constraints are not
// written here. sysobjects, sysindexes and syscolumns get ids 1, 2 and 3, matching the page object
// ids used when their rows are written.
void CatalogBuilder::BuildLegacy(DatabaseBuilder& db) {
  std::vector<Bytes> objects, columns, types, indexes, references, comments;
  auto object = [&](int32_t id, const std::string& name, const std::string& type, int32_t parent) {
    Bytes fixed = Concat({LE<int32_t>(id), Bytes{static_cast<uint8_t>(type[0]), static_cast<uint8_t>(type[1])},
                          LE<int16_t>(0), LE<int16_t>(1), LE<int16_t>(0), Bytes(12, 0), LE<int32_t>(parent),
                          Bytes(10, 0)});
    objects.push_back(SystemRow(fixed, {Utf16(std::u16string(name.begin(), name.end()))}, 24));
  };
  object(1, "sysobjects", "S ", 0);
  object(2, "sysindexes", "S ", 0);
  object(3, "syscolumns", "S ", 0);
  std::set<uint8_t> usedTypes;
  for (const auto& t : tables_) {
    BuiltTable& b = built_[Key(t.schema, t.name)];
    b.objectId = ids_[Key(t.schema, t.name)];
    b.pageKey = b.objectId;
    object(b.objectId, t.name, t.typeCode, 0);
    WriteTableData(db, t, b, b.objectId);
    auto placement = PlaceColumns(t.columns);
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ColumnSpec& c = t.columns[i];
      usedTypes.insert(c.type);
      // Type status 1 marks a column that is not nullable.
      uint8_t typeStatus = static_cast<uint8_t>(c.nullable ? 0 : 1);
      int16_t colstat = c.identity ? 1 : 0;
      Bytes fixed = Concat({LE<int32_t>(b.objectId), Bytes{c.type}, Bytes{typeStatus}, LE<int16_t>(c.type),
                            LE<int16_t>(c.maxLength), Bytes{c.precision}, Bytes{c.scale},
                            LE<int16_t>(static_cast<int16_t>(i + 1)), LE<int16_t>(placement[i].leafOffset),
                            Bytes{static_cast<uint8_t>(placement[i].bitPosition)}, Bytes{0}, LE<int16_t>(colstat),
                            LE<int32_t>(0), LE<int32_t>(0), LE<int16_t>(0), LE<int16_t>(static_cast<int16_t>(i + 1)),
                            LE<int16_t>(placement[i].leafOffset), LE<int32_t>(c.collationId), LE<int32_t>(0)});
      std::vector<Bytes> var = {Utf16(std::u16string(c.name.begin(), c.name.end()))};
      if (c.identity) {
        // The legacy identity value ends in 0x82 where the modern one ends in 0.
        var.push_back(Concat({LE<int32_t>(static_cast<int32_t>(t.rows.size())),
                              LE<int32_t>(static_cast<int32_t>(c.identity->first)),
                              LE<int32_t>(static_cast<int32_t>(c.identity->second)), Bytes{0x82}}));
      }
      columns.push_back(SystemRow(fixed, var, 21));
    }
    // sysindexes: the heap or clustered index row, and the primary key's.
    // Key column k is column k + 1; a nonclustered index lists after its own
    // keys the row locator, as SQL Server 2000 does: the clustered index's
    // keys, or column id 0 (the RID) on a heap.
    auto indexRow = [&](int16_t indexId, const std::string& name, std::vector<int> keys) {
      uint32_t first = b.dataPages.empty() ? 0 : b.dataPages.front();
      Bytes fixed(78, 0);
      fixed = Put(fixed, 0, LE<int32_t>(b.objectId));
      fixed = Put(fixed, 8, LE<uint32_t>(first));
      fixed = Put(fixed, 12, LE<int16_t>(1));
      fixed = Put(fixed, 14, LE<int16_t>(indexId));
      fixed = Put(fixed, 24, LE<int16_t>(static_cast<int16_t>(keys.size())));
      fixed = Put(fixed, 64, LE<uint32_t>(b.iamPage));
      fixed = Put(fixed, 68, LE<int16_t>(1));
      Bytes keyBytes;
      for (int k : keys) {
        Bytes entry(32, 0);
        if (k >= 0) entry[0] = t.columns[static_cast<size_t>(k)].type;
        entry = Put(entry, 16, LE<int16_t>(static_cast<int16_t>(k + 1)));
        keyBytes.insert(keyBytes.end(), entry.begin(), entry.end());
      }
      indexes.push_back(SystemRow(fixed, {keyBytes, Utf16(std::u16string(name.begin(), name.end()))}, 27));
    };
    // Example: primary key {0} on a table clustered on {2} gives {0, 2}, which is column ids 1 and
    // 3. On a heap it gives {0, -1}, which is column ids 1 and 0.
    auto withLocator = [](std::vector<int> keys, const std::vector<int>& clusteredKeys) {
      if (clusteredKeys.empty()) keys.push_back(-1);
      keys.insert(keys.end(), clusteredKeys.begin(), clusteredKeys.end());
      return keys;
    };
    // An explicit clustered index takes index id 1, and the key then becomes a nonclustered index
    // with id 2. Without one, a clustered key takes id 1 itself. Otherwise a heap row named after
    // the table takes id 0.
    if (!t.clusteredIndex.empty()) {
      indexRow(1, t.clusteredIndexName, t.clusteredIndex);
      if (!t.primaryKey.empty()) indexRow(2, t.primaryKeyName, withLocator(t.primaryKey, t.clusteredIndex));
    } else if (t.clustered && !t.primaryKey.empty()) {
      indexRow(1, t.primaryKeyName, t.primaryKey);
    } else {
      indexRow(0, t.name, {});
      if (!t.primaryKey.empty()) indexRow(2, t.primaryKeyName, withLocator(t.primaryKey, {}));
    }
    if (!t.primaryKey.empty()) object(ids_[Key(t.schema, t.primaryKeyName)], t.primaryKeyName, "PK", b.objectId);
  }
  for (const auto& t : tables_) {
    const BuiltTable& b = built_[Key(t.schema, t.name)];
    for (const auto& fk : t.foreignKeys) {
      int32_t id = ids_[Key(t.schema, fk.name)];
      object(id, fk.name, "F ", b.objectId);
      // The referencing and referenced column ids are packed as two arrays of 16-bit values, one
      // per variable column.
      Bytes from, to;
      for (size_t k = 0; k < fk.columns.size(); ++k) {
        Bytes a = LE<int16_t>(static_cast<int16_t>(fk.columns[k] + 1));
        Bytes r = LE<int16_t>(static_cast<int16_t>(fk.referencedColumns[k] + 1));
        from.insert(from.end(), a.begin(), a.end());
        to.insert(to.end(), r.begin(), r.end());
      }
      references.push_back(SystemRow(Concat({LE<int32_t>(id), LE<int32_t>(b.objectId),
                                             LE<int32_t>(ids_[Key(t.schema, fk.referencedTable)]), LE<int16_t>(1),
                                             LE<int16_t>(static_cast<int16_t>(fk.columns.size()))}),
                                     {from, to}, 7));
    }
  }
  for (const auto& m : modules_) {
    int32_t id = ids_[Key(m.schema, m.name)];
    object(id, m.name, m.typeCode, m.parentTable.empty() ? 0 : ids_[Key(m.schema, m.parentTable)]);
    int16_t colid = 1;
    // Pieces are numbered from colid 1. An empty definition writes no comment row, unlike the
    // modern layout.
    for (size_t at = 0; at < m.definition.size(); at += m.pieceLength, ++colid) {
      std::u16string part = m.definition.substr(at, m.pieceLength);
      comments.push_back(SystemRow(Concat({LE<int32_t>(id), LE<int16_t>(0), LE<int16_t>(colid), LE<int16_t>(0)}),
                                   {Utf16(part)}, 5));
    }
  }
  for (uint8_t t : usedTypes) {
    std::string name = SqlTypeName(t);
    types.push_back(SystemRow(Concat({Bytes{t}, Bytes{0}, LE<int16_t>(t), LE<int16_t>(8), Bytes{0}, Bytes{0},
                                      LE<int32_t>(0), LE<int32_t>(0), LE<int16_t>(4), LE<int16_t>(0), LE<int32_t>(0)}),
                              {Utf16(std::u16string(name.begin(), name.end()))}, 12));
  }
  // The object ids given here match the page object ids of the legacy system tables. sysreferences
  // and syscomments are written only when they have rows.
  WriteRecords(db, 1, objects);
  WriteRecords(db, 3, columns);
  WriteRecords(db, 4, types);
  WriteRecords(db, 2, indexes);
  if (!references.empty()) WriteRecords(db, 14, references);
  if (!comments.empty()) WriteRecords(db, 6, comments);
}

}  // namespace pagewright::build
