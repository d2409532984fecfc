#include "tabledata/salvage.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "catalog/creation_layout.h"
#include "catalog/object_details.h"
#include "catalog/table_layouts.h"
#include "pagestore/page_check.h"
#include "pagestore/unit_pages.h"
#include "records/large_value.h"
#include "records/record_enumeration.h"
#include "records/value_format.h"
#include "tabledata/table_pages.h"

namespace pagewright {

namespace {

constexpr size_t kSampledPages = 16;
constexpr size_t kSampledRecords = 4000;
constexpr size_t kCatalogSamplePages = 4;  // to tell whether a catalog table's pages hold its records
constexpr size_t kLargeValueSample = 256 << 10;
constexpr double kFits = 0.9;        // share of records a layout must fit
constexpr double kCleanValues = 0.95;  // share of values that must read as the layout's types

int32_t ObjectIdOfKey(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 16)); }
uint16_t IndexIdOfKey(uint64_t key) { return static_cast<uint16_t>(key >> 48); }

// Units of the system tables: their pages name the table's own object id
// (below 100) with an index id below 256.
bool SystemUnit(uint64_t key) {
  const int32_t object = ObjectIdOfKey(key);
  return IndexIdOfKey(key) < 256 && object > 0 && object < 100;
}

// The leaf data pages of a unit whose header is the page's own, with what
// the PFS pages say of each and the newest change written to them.
struct UnitPages {
  std::vector<PageId> pages;
  std::vector<PageAllocation> allocation;
  PageLsn newest;
};

// The LSN in the header of every page the mapping scans registered by
// unit, by position: what reading the page's header gives, when file id 1
// is read from the file the scans indexed (the new one).
// The LSN of every page the mapping scan met, by position; of a position
// met twice, the first. The primary file's positions are kept by page
// number, a slot each (a table lists most of its file's pages).
class ScannedLsnIndex {
 public:
  ScannedLsnIndex(const DatabaseReader& reader, const ReadContext& read) {
    if (read.source != PageSource::kNewFile) return;
    for (const auto& [key, pages] : reader.rowUnits().units())
      for (const UnitPage& p : pages) {
        if (p.id.fileId == 1 && p.id.page >= 0 && p.id.page < kDenseLimit) {
          const auto page = static_cast<size_t>(p.id.page);
          if (page >= primary_.size()) primary_.resize(page + 1);
          if (!primary_[page]) primary_[page] = p.lsn;
        } else {
          others_.emplace(PositionKeyOf(p.id), p.lsn);
        }
      }
  }
  std::optional<PageLsn> Find(PageId id) const {
    if (id.fileId == 1 && id.page >= 0 && id.page < kDenseLimit)
      return static_cast<size_t>(id.page) < primary_.size() ? primary_[static_cast<size_t>(id.page)] : std::nullopt;
    if (auto it = others_.find(PositionKeyOf(id)); it != others_.end()) return it->second;
    return std::nullopt;
  }

 private:
  static constexpr int32_t kDenseLimit = 1 << 28;
  std::vector<std::optional<PageLsn>> primary_;
  std::unordered_map<uint64_t, PageLsn> others_;
};

PageLsn NewestOf(DatabaseReader& reader, const ReadContext& read, const std::vector<PageId>& pages,
                 const ScannedLsnIndex& scanned) {
  PageLsn newest;
  for (PageId id : pages) {
    if (const std::optional<PageLsn> lsn = scanned.Find(id)) {
      newest = std::max(newest, *lsn);
    } else if (auto raw = reader.ReadRawPage(read, id)) {
      newest = std::max(newest, PageLsnOf(*raw));
    }
  }
  return newest;
}

UnitPages LeafPagesOf(DatabaseReader& reader, uint64_t key, AllocationLookup& allocation) {
  UnitPages out;
  const std::vector<UnitPage>* pages = reader.rowUnits().PagesOf(key);
  if (pages == nullptr) return out;
  std::set<PageId> seen;
  for (const UnitPage& p : *pages) {
    if (p.type != kDataPage || p.level != 0 || !seen.insert(p.id).second) continue;
    if (!p.atOwnPosition) continue;
    out.pages.push_back(p.id);
    out.allocation.push_back(allocation.Of(p.id));
    out.newest = std::max(out.newest, p.lsn);
  }
  return out;
}

// The pages a salvaged unit is read from: the allocated ones when the PFS
// pages call any allocated (the others held earlier states of the same
// rows), else every one.
std::vector<PageId> PagesToRead(const UnitPages& unit, int64_t& givenUp) {
  const bool anyAllocated = std::any_of(unit.allocation.begin(), unit.allocation.end(),
                                        [](PageAllocation a) { return a != PageAllocation::kFree; });
  std::vector<PageId> out;
  for (size_t i = 0; i < unit.pages.size(); ++i) {
    const bool free = unit.allocation[i] == PageAllocation::kFree;
    if (anyAllocated && free) continue;
    if (free) ++givenUp;
    out.push_back(unit.pages[i]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Records of pages spread over `pages`; ghost (deleted) records too when
// `ghosts`: they have the table's layout, but not its present rows.
std::vector<SampledRecord> SampleRecords(DatabaseReader& reader, const ReadContext& read,
                                         const std::vector<PageId>& pages, size_t sampledPages = kSampledPages,
                                         bool ghosts = true) {
  ReadContext quiet = read;
  quiet.damage = nullptr;
  quiet.showDeleted = ghosts;
  quiet.columns = nullptr;
  std::vector<SampledRecord> out;
  const size_t step = std::max<size_t>(1, (pages.size() + sampledPages - 1) / sampledPages);
  // Records spread over the pages, a few thousand in all.
  const size_t perPage = std::max<size_t>(8, kSampledRecords / std::max<size_t>(1, std::min(pages.size(), sampledPages)));
  for (size_t i = 0; i < pages.size() && !read.StopRequested(); i += step) {
    auto page = LoadDataPage(reader, quiet, pages[i]);
    if (!page || page->header.pageType != kDataPage) continue;
    const size_t every = std::max<size_t>(1, page->records.size() / perPage);
    for (size_t k = 0; k < page->records.size(); k += every) {
      const CPrimaryRecord* r = RecordAt(*page, k);
      if (r == nullptr || (!ghosts && (r->ghost || r->status.kind == kGhostDataRecord))) continue;
      if (auto s = SampleOf(*r)) out.push_back(std::move(*s));
    }
  }
  return out;
}

// ---- how well a layout fits a unit's records ----------------------------

bool RecordFits(const SampledRecord& r, const RecordShape& shape) {
  const int32_t k = r.columnCount;
  if (k < 1 || k > shape.physicalColumns) return false;
  if (static_cast<int32_t>(r.fixed.size()) + 4 != shape.FixedEndFor(k)) return false;
  return static_cast<int32_t>(r.values.size()) <= shape.VariableLimitFor(k) + (shape.sparseVector ? 1 : 0);
}

bool HasZeroByte(ByteSpan b) { return std::find(b.begin(), b.end(), uint8_t{0}) != b.end(); }

// Even length, no U+0000 and no surrogate without its partner.
bool ReadsAsUtf16(ByteSpan b) {
  if (b.size() % 2 != 0) return false;
  for (size_t i = 0; i < b.size(); i += 2) {
    const uint16_t u = U16At(b, static_cast<int64_t>(i));
    if (u == 0) return false;
    if (u >= 0xD800 && u < 0xDC00) {
      const uint16_t low = U16At(b, static_cast<int64_t>(i) + 2);
      if (i + 2 >= b.size() || low < 0xDC00 || low >= 0xE000) return false;
      i += 2;
    } else if (u >= 0xDC00 && u < 0xE000) {
      return false;
    }
  }
  return true;
}

// Whether a value's bytes can be one of the column's type: text of the
// right width and kind (UTF-16 for nvarchar, no zero bytes for varchar), a
// pointer only where the type is stored off row, a datetime whose time is a
// time of day.
bool ValueReads(const ColumnDescriptor& c, const SampledRecord& r) {
  if (c.leafOffset < 0) {
    const size_t j = static_cast<size_t>(-1 - c.leafOffset);
    if (j >= r.values.size() || r.values[j].bytes.empty()) return true;
    const SampledRecord::Value& v = r.values[j];
    const bool offRow = c.declaredLength < 0 || c.typeIndex == kTypeText || c.typeIndex == kTypeNtext ||
                        c.typeIndex == kTypeImage || c.typeIndex == kTypeXml || c.typeIndex == kTypeSqlVariant;
    if (v.complex) return offRow;
    if (c.typeIndex == kTypeText || c.typeIndex == kTypeNtext || c.typeIndex == kTypeImage) return false;
    if (c.declaredLength > 0 && static_cast<int32_t>(v.bytes.size()) > c.declaredLength) return false;
    if (c.typeIndex == kTypeNvarchar) return ReadsAsUtf16(v.bytes);
    if (c.typeIndex == kTypeVarchar) return !HasZeroByte(v.bytes);
    return true;
  }
  ByteSpan value = SubSpan(r.fixed, c.leafOffset - 4, 8);
  if (c.typeIndex == kTypeDatetime && value.size() == 8 && !r.NullBit(c.nullBit))
    return U32At(value, 0) < 25920000u;
  return true;
}

struct Fit {
  double records = 0;  // share of records whose shape fits
  double values = 0;   // share of values that read as their column's type
  bool exactCount = false;
  bool Accepted() const { return exactCount && records >= kFits && values >= kCleanValues; }
  bool Better(const Fit& o) const { return records + values > o.records + o.values + 1e-9; }
};

Fit FitOf(const TableLayout& layout, const std::vector<SampledRecord>& records) {
  Fit fit;
  if (!layout.shape.known || records.empty()) return fit;
  size_t fits = 0, full = 0, reads = 0, values = 0;
  for (const SampledRecord& r : records) {
    if (r.columnCount == layout.shape.physicalColumns) ++full;
    if (!RecordFits(r, layout.shape)) continue;
    ++fits;
    for (const ColumnDescriptor& c : layout.columns) {
      if (c.physicalColumnId == kNotStoredColumn || c.physicalColumnId > r.columnCount) continue;
      ++values;
      reads += ValueReads(c, r) ? 1 : 0;
    }
  }
  fit.records = static_cast<double>(fits) / static_cast<double>(records.size());
  fit.values = values == 0 ? 1.0 : static_cast<double>(reads) / static_cast<double>(values);
  fit.exactCount = full * 2 > records.size();
  return fit;
}

// The best candidate of a list for a unit; `tied` gets the names of others
// that fit as well.
const LayoutCandidate* BestOf(const std::vector<const LayoutCandidate*>& candidates,
                              const std::vector<SampledRecord>& records, std::vector<std::string>& tied) {
  const LayoutCandidate* best = nullptr;
  Fit bestFit;
  std::vector<std::pair<const LayoutCandidate*, Fit>> accepted;
  for (const LayoutCandidate* c : candidates) {
    const Fit f = FitOf(c->layout, records);
    if (!f.Accepted()) continue;
    accepted.emplace_back(c, f);
    if (best == nullptr || f.Better(bestFit)) {
      best = c;
      bestFit = f;
    }
  }
  for (const auto& [c, f] : accepted)
    if (c != best && !bestFit.Better(f) && !c->name.empty() && c->name != best->name) tied.push_back(c->name);
  return best;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

void NameTable(SalvagedTable& t, const std::string& name) {
  t.name = name;
  const size_t dot = name.find('.');
  t.schema = dot == std::string::npos ? std::string() : name.substr(0, dot);
  t.bareName = dot == std::string::npos ? name : name.substr(dot + 1);
}

// A script's varchar column whose values are UTF-16 text is read as
// nvarchar, and the other way round: scripts drift from the databases they
// made. Each column changed is said in the layout's detail.
TableLayout Retyped(TableLayout layout, const std::vector<SampledRecord>& records) {
  std::vector<std::string> changed;
  for (ColumnDescriptor& c : layout.columns) {
    if (c.leafOffset >= 0 || (c.typeIndex != kTypeVarchar && c.typeIndex != kTypeNvarchar)) continue;
    const size_t j = static_cast<size_t>(-1 - c.leafOffset);
    size_t wide = 0, narrow = 0, seen = 0;
    for (const SampledRecord& r : records) {
      if (j >= r.values.size() || r.values[j].complex || r.values[j].bytes.empty()) continue;
      ++seen;
      wide += ReadsAsUtf16(r.values[j].bytes) && HasZeroByte(r.values[j].bytes) ? 1 : 0;
      narrow += !HasZeroByte(r.values[j].bytes) ? 1 : 0;
    }
    const bool toWide = c.typeIndex == kTypeVarchar && seen > 0 && wide == seen;
    const bool toNarrow = c.typeIndex == kTypeNvarchar && seen > 0 && narrow == seen && !std::all_of(
        records.begin(), records.end(), [&](const SampledRecord& r) {
          return j >= r.values.size() || r.values[j].complex || ReadsAsUtf16(r.values[j].bytes);
        });
    if (!toWide && !toNarrow) continue;
    const int32_t declared = c.declaredLength;
    const int32_t bytes = declared < 0 ? -1 : toWide ? 2 * declared : std::max(declared / 2, 1);
    ColumnDescriptor retyped = DescribeColumn(c.name, (toWide ? "nvarchar(" : "varchar(") + std::to_string(bytes) + ")",
                                              toWide ? kTypeNvarchar : kTypeVarchar);
    c.typeText = retyped.typeText;
    c.typeIndex = retyped.typeIndex;
    c.declaredLength = retyped.declaredLength;
    changed.push_back(c.name + (toWide ? " read as nvarchar" : " read as varchar"));
  }
  for (const std::string& note : changed) layout.detail += (layout.detail.empty() ? "" : "; ") + note;
  return layout;
}

// Gives the unit a layout from the sources in their order; false when none
// fits and none can be inferred.
bool ChooseLayout(SalvagedTable& t, const SalvageSources& sources, const std::vector<SampledRecord>& records,
                  const InferenceSettings& settings, const LargeValueProbe& probe, PageLsn newest) {
  auto take = [&](const LayoutCandidate& c, LayoutSource source, const std::vector<std::string>& tied) {
    t.layout = c.layout;
    t.layout.source = source;
    // A script the user kept vouches for its tables; a layout of the file's
    // own catalog given to another unit, or a script table that fits as well
    // as another, is a guess from the shape.
    t.layout.matchedByShape = source != LayoutSource::kCreationScript || !tied.empty();
    if (c.live && c.listedGivenUp && !t.orphan && c.newest != PageLsn{} && newest > c.newest) {
      // Written after the pages the table's catalog rows lead to, which are
      // all given up: a damaged catalog kept an earlier state of the table,
      // and these are its rows. Pages still allocated to the table are never
      // replaced: their rows would be lost from the export.
      NameTable(t, c.name);
      t.note = "newer than the pages its catalog rows lead to: read in their place";
    } else if (c.live) {
      t.note = "same layout as " + c.name + ": likely rows of an earlier " + c.name;
      t.layout.detail = "same layout as " + c.name;
    } else if (!tied.empty()) {
      std::vector<std::string> all{c.name};
      all.insert(all.end(), tied.begin(), tied.end());
      t.note = "fits " + JoinNames(all) + " equally; read with the layout of " + c.name;
    } else if (!c.name.empty()) {
      NameTable(t, c.name);
    }
  };
  // Remnants tied to this very unit come first: they are its own catalog rows.
  for (const LayoutCandidate& c : sources.remnants) {
    if (c.allocationUnitId != t.allocationUnitId || !FitOf(c.layout, records).Accepted()) continue;
    take(c, LayoutSource::kCatalogRemnants, {});
    return true;
  }
  std::pair<const std::vector<LayoutCandidate>*, LayoutSource> lists[] = {
      {&sources.catalog, LayoutSource::kCatalog},
      {&sources.remnants, LayoutSource::kCatalogRemnants},
      {&sources.olderCopy, LayoutSource::kOlderCopy},
      {&sources.script, LayoutSource::kCreationScript}};
  // A script's text columns take the kind their values have.
  std::vector<LayoutCandidate> script = sources.script;
  for (LayoutCandidate& c : script) c.layout = Retyped(std::move(c.layout), records);
  lists[3].first = &script;
  for (const auto& [list, source] : lists) {
    // Lost tables before live ones: a live table's layout only describes.
    for (bool live : {false, true}) {
      std::vector<const LayoutCandidate*> candidates;
      for (const LayoutCandidate& c : *list)
        if (c.live == live && c.allocationUnitId == 0) candidates.push_back(&c);
      std::vector<std::string> tied;
      if (const LayoutCandidate* best = BestOf(candidates, records, tied)) {
        take(*best, source, tied);
        return true;
      }
    }
  }
  std::optional<TableLayout> inferred = InferLayout(records, settings, probe);
  if (!inferred) return false;
  t.layout = std::move(*inferred);
  return true;
}

LargeValueProbe ProbeOf(DatabaseReader& reader, const ReadContext& read) {
  return [&reader, read](ByteSpan pointer) -> std::optional<std::vector<uint8_t>> {
    LargeValueBudget budget{kLargeValueSample};
    ReadContext quiet = read;
    quiet.damage = nullptr;
    quiet.largeValueBudget = &budget;
    if (pointer.size() == 16) return ReadTextPointerBytes(pointer, reader, quiet);
    std::vector<uint8_t> bytes = ReadInRowRootBytes(pointer, reader, quiet);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  };
}

}  // namespace

std::string SalvagedTableName(int64_t allocationUnitId) { return "salvaged.unit_" + std::to_string(allocationUnitId); }

namespace {

// The unit keys of the catalog that are no user table's rows: the units of
// system and internal tables, of indexes and of large values, and (SQL
// Server 2000) every object's that is no user table. A user table's own
// data units are owned only through the table (see ReadCatalogTables); a
// unit whose rowset or object row is lost is no one's.
std::vector<uint64_t> UnitKeysBesideTables(const DatabaseCatalog& catalog) {
  std::vector<uint64_t> keys;
  if (catalog.legacyCatalog) {
    for (const CatalogObject& o : catalog.objects)
      if (o.id > 0 && o.typeCode != "U ") keys.push_back(UnitKeyOfLegacyTable(o.id));
    return keys;
  }
  std::unordered_map<int64_t, const RowsetRow*> rowsets;
  for (const RowsetRow& r : catalog.rowsets) rowsets[r.rowsetId] = &r;
  std::unordered_map<int32_t, const CatalogObject*> objects;
  for (const CatalogObject& o : catalog.objects) objects[o.id] = &o;
  constexpr uint8_t kInRowData = 1;
  for (const AllocUnitRow& au : catalog.allocationUnits) {
    auto rs = rowsets.find(au.ownerId);
    if (rs == rowsets.end()) continue;
    auto object = objects.find(rs->second->objectId);
    if (object == objects.end()) continue;
    const bool user = object->second->typeCode == "U ";
    if (user && rs->second->indexId <= 1 && au.type == kInRowData) continue;
    // An index or large-value unit of a user table owns its own key only:
    // the key of the table's pages from before an upgrade is the table's.
    if (user) {
      keys.push_back(UnitKeyOfAllocationUnit(au.allocationUnitId));
    } else {
      for (uint64_t k : UnitKeysOf(au, rs->second->objectId)) keys.push_back(k);
    }
  }
  for (const CatalogObject& o : catalog.objects)
    if (o.id > 0 && o.typeCode != "U ") keys.push_back(UnitKeyOfLegacyTable(o.id));
  return keys;
}

std::vector<PageId> LeafPagesOfKeys(DatabaseReader& reader, const std::vector<uint64_t>& keys) {
  std::vector<PageId> pages;
  for (uint64_t key : keys) {
    const std::vector<UnitPage>* unit = reader.rowUnits().PagesOf(key);
    if (unit == nullptr) continue;
    for (const UnitPage& p : *unit)
      if (p.type == kDataPage && p.level == 0) pages.push_back(p.id);
  }
  return pages;
}

// A table whose rowset column rows are lost or belong to another rowset:
// its column rows laid out as SQL Server lays out a table it creates
// (computed columns taken as not stored).
TableLayout ColumnRowsLayout(const TableLayout& catalogLayout) {
  std::vector<ColumnDescriptor> columns(
      catalogLayout.columns.begin(),
      catalogLayout.columns.end() - std::min<std::ptrdiff_t>(catalogLayout.unnamedColumns,
                                                             static_cast<std::ptrdiff_t>(catalogLayout.columns.size())));
  for (ColumnDescriptor& c : columns) c.physicalColumnId = c.computed ? kNotStoredColumn : c.columnId;
  TableLayout layout = LayoutInCreationOrder(std::move(columns), LayoutSource::kCatalog);
  layout.detail = "column rows laid out in creation order";
  return layout;
}

bool RecordsFit(const TableLayout& layout, const std::vector<SampledRecord>& records) {
  return !records.empty() && FitOf(layout, records).records >= kFits;
}

}  // namespace

CatalogTables ReadCatalogTables(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog) {
  CatalogTables out;
  out.owned = UnitKeysBesideTables(catalog);
  std::optional<ScannedLsnIndex> scanned;  // built when first needed
  std::set<std::string> seen;
  for (const CatalogObject& o : catalog.objects) {
    if (o.typeCode != "U " || o.name.empty() || !seen.insert(o.name).second) continue;
    out.userTables = true;
    LoadedDetails loaded = LoadObjectDetails(catalog, o.name, "U ", {});
    LayoutCandidate c;
    c.name = o.name;
    c.layout = CatalogLayout(catalog, loaded.details, std::move(loaded.descriptors));
    if (!c.layout.shape.known && !catalog.legacyCatalog) c.layout = ColumnRowsLayout(c.layout);
    const std::vector<uint64_t> keys = TableUnitKeys(catalog, loaded.details);
    const std::vector<SampledRecord> unitRecords =
        SampleRecords(reader, read, LeafPagesOfKeys(reader, keys), kCatalogSamplePages, false);
    const bool noColumns = std::none_of(c.layout.columns.begin(), c.layout.columns.end(),
                                        [](const ColumnDescriptor& d) { return d.physicalColumnId != kNotStoredColumn; });
    if (!noColumns && !c.layout.shape.known) {
      // A shape the catalog does not say (SQL Server 2000 column rows,
      // sparse columns): nothing to tell its records by; it keeps what it
      // reads.
      out.owned.insert(out.owned.end(), keys.begin(), keys.end());
      continue;
    }
    if (noColumns || (!unitRecords.empty() && !RecordsFit(c.layout, unitRecords))) {
      // Its column rows are lost or damaged (its records fit no layout they
      // give): its units are salvaged like any other, and keep its name.
      bool holdsRows = false;
      for (uint64_t key : keys) {
        const std::vector<UnitPage>* unit = reader.rowUnits().PagesOf(key);
        if (unit == nullptr || std::none_of(unit->begin(), unit->end(),
                                            [](const UnitPage& p) { return p.type == kDataPage && p.level == 0; }))
          continue;
        out.namedUnits.emplace_back(key, o.name);
        holdsRows = true;
      }
      if (holdsRows) {
        out.pagesLost = true;
      } else {
        out.owned.insert(out.owned.end(), keys.begin(), keys.end());
      }
      continue;
    }
    // Alive: the pages its catalog rows lead to hold its records. Its pages
    // are lost when they hold none while its units do (a damaged catalog may
    // keep an earlier state that leads elsewhere): it then owns no unit, and
    // its pages, wherever they are, are salvaged and matched to it. A table
    // nothing can be told of (no records to look at) keeps what it reads.
    const bool unitHolds = RecordsFit(c.layout, unitRecords);
    bool listedHold = unitHolds;
    if (!catalog.legacyCatalog) {
      ReadContext quiet = read;
      quiet.damage = nullptr;
      const TablePages listed = FindTablePages(reader, catalog, loaded.details, quiet, &c.layout.shape);
      listedHold = RecordsFit(c.layout, SampleRecords(reader, read, listed.pages, kCatalogSamplePages, false));
      if (!scanned) scanned.emplace(reader, read);
      c.newest = NewestOf(reader, read, listed.pages, *scanned);
      AllocationLookup allocation(reader, quiet);
      c.listedGivenUp = !listed.pages.empty() && std::all_of(listed.pages.begin(), listed.pages.end(), [&](PageId p) {
        return allocation.Of(p) == PageAllocation::kFree;
      });
    }
    // A table whose own allocation unit row survives names its unit: when no
    // page of the file carries that unit, the table is empty or its pages
    // are gone, and another unit of the same shape is not it (partition ids
    // and allocation unit ids are counted apart, so a system table's unit
    // can carry the id an empty table's rowset has).
    const bool ownUnitKnown = !c.layout.unitGuessed && !keys.empty();
    c.live = listedHold || (ownUnitKnown && unitRecords.empty() && !unitHolds);
    if (unitHolds && !listedHold) {
      out.pagesLost = true;
    } else {
      out.owned.insert(out.owned.end(), keys.begin(), keys.end());
    }
    out.candidates.push_back(std::move(c));
  }
  return out;
}

bool CatalogLostTables(DatabaseReader& reader, const ReadContext& read, const CatalogTables& catalog) {
  if (catalog.pagesLost) return true;
  const std::unordered_set<uint64_t> ownedSet(catalog.owned.begin(), catalog.owned.end());
  AllocationLookup allocation(reader, read);
  for (const auto& [key, pages] : reader.rowUnits().units()) {
    if (ownedSet.count(key) || SystemUnit(key) || ObjectIdOfKey(key) <= 0) continue;
    for (const UnitPage& p : pages) {
      if (p.type != kDataPage || p.level != 0) continue;
      if (p.atOwnPosition && (!catalog.userTables || allocation.Of(p.id) != PageAllocation::kFree)) return true;
    }
  }
  return false;
}

SalvageResult Salvage(DatabaseReader& reader, const ReadContext& read, const CatalogTables& catalog,
                      const SalvageSources& sources, const InferenceSettings& settings, bool orphans) {
  SalvageResult result;
  const std::unordered_set<uint64_t> ownedSet(catalog.owned.begin(), catalog.owned.end());
  std::vector<uint64_t> keys;
  for (const auto& [key, pages] : reader.rowUnits().units()) {
    if (ownedSet.count(key) || ObjectIdOfKey(key) == 0 || (!orphans && SystemUnit(key))) continue;
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  const LargeValueProbe probe = ProbeOf(reader, read);
  // Units are read and their layouts inferred apart, several at once: each
  // worker takes the next unit and keeps its outcome in the unit's place,
  // so the tables come out in unit order whatever finished first.
  enum class Outcome : uint8_t { kNone, kTable, kUnread };
  std::vector<Outcome> outcomes(keys.size(), Outcome::kNone);
  std::vector<SalvagedTable> tables(keys.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    AllocationLookup allocation(reader, read);  // its PFS page cache is the worker's own
    for (size_t i = next++; i < keys.size() && !read.StopRequested(); i = next++) {
      const uint64_t key = keys[i];
      const UnitPages unit = LeafPagesOf(reader, key, allocation);
      if (unit.pages.empty()) continue;
      SalvagedTable& t = tables[i];
      t.allocationUnitId = static_cast<int64_t>(key);
      NameTable(t, SalvagedTableName(t.allocationUnitId));
      t.pages = PagesToRead(unit, t.pagesGivenUp);
      // Without being asked, only units that hold rows now: a unit whose
      // every page is given up is a dropped table or an earlier state of one.
      if (!orphans && t.pagesGivenUp == static_cast<int64_t>(t.pages.size())) continue;
      t.orphan = orphans;
      const std::vector<SampledRecord> records = SampleRecords(reader, read, t.pages);
      t.sampledRecords = static_cast<int64_t>(records.size());
      if (!ChooseLayout(t, sources, records, settings, probe, unit.newest)) {
        outcomes[i] = Outcome::kUnread;
        continue;
      }
      // The catalog's allocation unit rows say whose unit it is: its name
      // wins over a layout source's (a script names "dbo.Genres" the table
      // a catalog that lost its schema rows calls "Genres"), so that the
      // catalog's table is read from it and not beside it.
      for (const auto& [named, name] : catalog.namedUnits)
        if (named == key) NameTable(t, name);
      outcomes[i] = Outcome::kTable;
    }
  };
  const size_t workers = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u), keys.size());
  std::vector<std::thread> threads;
  for (size_t k = 1; k < workers; ++k) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (outcomes[i] == Outcome::kUnread) ++result.unitsUnread;
    if (outcomes[i] == Outcome::kTable) result.tables.push_back(std::move(tables[i]));
  }
  return result;
}

}  // namespace pagewright
