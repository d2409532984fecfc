#include "tabledata/table_pages.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "pagestore/allocation_map.h"
#include "pagestore/page_check.h"
#include "pagestore/unit_pages.h"
#include "records/record_enumeration.h"

namespace pagewright {

PageAllocation AllocationLookup::Of(PageId page) {
  if (page.page < 0) return PageAllocation::kUnknown;
  const PageId pfs{page.fileId, static_cast<int32_t>(PfsPageOf(static_cast<uint32_t>(page.page)))};
  auto it = std::find_if(cache_.begin(), cache_.end(), [&](const Pfs& p) { return p.id == pfs; });
  if (it == cache_.end()) {
    Pfs entry{pfs, {}};
    if (auto raw = reader_.ReadRawPage(read_, pfs)) {
      raw->resize(kPageSize);
      if ((*raw)[1] == kPfsPageType && PageFaults(*raw, pfs) == 0) {
        DecodeAndRepairHeader(*raw);
        entry.bytes = std::move(*raw);
      }
    }
    cache_.push_back(std::move(entry));
    it = std::prev(cache_.end());
  }
  if (it->bytes.empty()) return PageAllocation::kUnknown;
  return PfsSaysAllocated(it->bytes, static_cast<uint32_t>(page.page)) ? PageAllocation::kAllocated
                                                                       : PageAllocation::kFree;
}

std::vector<uint64_t> UnitKeysOf(const AllocUnitRow& unit, int32_t tableId) {
  const uint64_t key = UnitKeyOfAllocationUnit(unit.allocationUnitId);
  std::vector<uint64_t> keys{key};
  // A table that came from SQL Server 2000 keeps its object id in its unit
  // ids, and the pages written before the upgrade name the table as SQL
  // Server 2000 did: its object id with index id 0.
  const uint64_t legacy = UnitKeyOfLegacyTable(tableId);
  if (static_cast<int32_t>(static_cast<uint32_t>(key >> 16)) == tableId && legacy != key) keys.push_back(legacy);
  return keys;
}

std::vector<uint64_t> TableUnitKeys(const DatabaseCatalog& catalog, const ObjectDetails& details) {
  const int32_t tableId = details.currentObject.id;
  if (catalog.legacyCatalog) return {UnitKeyOfLegacyTable(tableId)};
  std::vector<uint64_t> keys;
  std::vector<AllocUnitRow> units = details.partitionAllocUnits;
  if (units.empty()) units.push_back(details.currentAllocUnit);
  for (const AllocUnitRow& au : units)
    for (uint64_t k : UnitKeysOf(au, tableId))
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  return keys;
}

namespace {

// Page positions (PositionKeyOf) seen, a bit each in blocks of 4096
// consecutive positions: a table's pages lie in few such blocks, mostly one
// after another, so a page costs neither an allocation nor, mostly, a
// lookup.
class SeenPages {
 public:
  // Whether `key` was not seen before; it is seen from now on.
  bool Insert(uint64_t key) {
    uint64_t& word = Word(key);
    const uint64_t bit = uint64_t{1} << (key & 63);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  }
  bool Contains(uint64_t key) { return (Word(key) & (uint64_t{1} << (key & 63))) != 0; }

 private:
  using Block = std::array<uint64_t, 64>;
  uint64_t& Word(uint64_t key) {
    if (last_ == nullptr || lastBlock_ != key >> 12) {
      lastBlock_ = key >> 12;
      last_ = &blocks_[lastBlock_];  // a new block is all zero; map values stay where they are
    }
    return (*last_)[(key >> 6) & 63];
  }
  std::unordered_map<uint64_t, Block> blocks_;
  uint64_t lastBlock_ = 0;
  Block* last_ = nullptr;
};

bool NonZero(PageId id) { return id.fileId != 0 && id.page != 0; }

// The leaf chain from `start`, as long as each page is a leaf data page of
// `unit` at its own position. `cut` tells whether it ended otherwise than on
// a page naming no successor.
struct ChainWalk {
  std::vector<PageId> pages;
  bool cut = false;
  PageId pastEnd{0, 0};  // the page it names past the end of its file
};
using UnitKeys = std::vector<uint64_t>;
bool Names(const UnitKeys& keys, ByteSpan page) {
  return std::find(keys.begin(), keys.end(), UnitKeyOfHeader(page)) != keys.end();
}

ChainWalk LeafChain(DatabaseReader& reader, const ReadContext& read, PageId start, const UnitKeys& unit) {
  ChainWalk walk;
  // The unit's pages as the mapping scans met them (file id 1 being the
  // new file): a page found there at its own position is a leaf page of
  // the unit, and its header's next page is kept, so it needs no read.
  // Sorted by position, the first of equal positions as the scan met them.
  std::vector<std::pair<uint64_t, const UnitPage*>> scanned;
  if (read.source == PageSource::kNewFile) {
    for (uint64_t key : unit)
      if (const std::vector<UnitPage>* pages = reader.rowUnits().PagesOf(key))
        for (const UnitPage& p : *pages)
          if (p.type == kDataPage && p.level == 0 && p.atOwnPosition) scanned.emplace_back(PositionKeyOf(p.id), &p);
    std::stable_sort(scanned.begin(), scanned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  SeenPages visited;
  for (PageId current = start; NonZero(current) && !read.StopRequested();) {
    if (!visited.Insert(PositionKeyOf(current))) {
      read.Report(DamageReason::kChainLoop, current.fileId, current.page);
      walk.cut = true;
      break;
    }
    const uint64_t key = PositionKeyOf(current);
    auto known = std::lower_bound(scanned.begin(), scanned.end(), key,
                                  [](const auto& entry, uint64_t k) { return entry.first < k; });
    if (known != scanned.end() && known->first == key) {
      walk.pages.push_back(current);
      current = known->second->next;
      continue;
    }
    auto raw = reader.ReadRawPage(read, current);
    if (!raw) {
      // A page past the end of the file: whether it held rows, the IAM
      // pages say (a copy taken while the file grew names pages it never
      // got).
      walk.cut = true;
      walk.pastEnd = current;
      break;
    }
    const CPage_Header h = DecodePageHeader(*raw, false);
    if (h.pageType != kDataPage || h.level != 0 || !Names(unit, *raw) || h.thisPage.page != current.page) {
      walk.cut = true;
      break;
    }
    walk.pages.push_back(current);
    current = h.nextPage;
  }
  return walk;
}

// The pages an IAM chain of `unit` lists, and whether every IAM page of it
// could be read, passed its checks and named the unit.
struct IamWalk {
  std::vector<PageId> pages;
  std::vector<PageId> pastEnd;  // pages it gives past the end of their file
  bool sound = true;
};
IamWalk IamChain(DatabaseReader& reader, const ReadContext& read, PageId first, const UnitKeys& unit) {
  IamWalk walk;
  if (first.page <= 0) {
    walk.sound = false;
    return walk;
  }
  std::set<PageId> visited;
  for (PageId current = first; current.page != 0 && !read.StopRequested();) {
    if (!visited.insert(current).second) {
      read.Report(DamageReason::kChainLoop, current.fileId, current.page);
      walk.sound = false;
      break;
    }
    auto raw = reader.ReadRawPage(read, current);
    if (!raw) {
      read.Report(DamageReason::kPageUnreadable, current.fileId, current.page);
      walk.sound = false;
      break;
    }
    raw->resize(kPageSize);
    if ((*raw)[1] != kIamPage || !Names(unit, *raw)) {
      walk.sound = false;
      break;
    }
    if (PageFaults(*raw, current) != 0) walk.sound = false;  // its bitmap may be wrong: read, not trusted
    IamPage iam(std::move(*raw), &reader);
    for (const PageId& single : iam.singlePages)
      if (single.page > 0 && single.fileId != 0) walk.pages.push_back(single);
    // Pages the map gives past the end of the file are lost with the part
    // of the file that held them.
    const uint64_t inFile = current.fileId == 1 && read.source == PageSource::kNewFile
                                ? reader.newPageCount
                                : reader.PageCountOf(current.fileId);
    for (const ExtentItem& extent : EnumerateExtents(iam, kMaxExtentBits))
      for (int64_t page = extent.first.page; page <= extent.last.page; ++page) {
        const PageId p{extent.first.fileId, static_cast<int32_t>(page)};
        if (static_cast<uint64_t>(p.page) < inFile) {
          walk.pages.push_back(p);
        } else {
          read.Report(DamageReason::kPageUnreadable, p.fileId, p.page);
          walk.pastEnd.push_back(p);
          walk.sound = false;
        }
      }
    current = iam.header.nextPage;
  }
  return walk;
}

// Whether a page found by its unit holds the table's records: its header
// is sound and at least half of its data records fit the shape.
bool HoldsTableRecords(DatabaseReader& reader, const ReadContext& read, PageId id, const RecordShape* shape) {
  ReadContext quiet = read;
  quiet.damage = nullptr;
  quiet.showDeleted = true;
  auto page = LoadDataPage(reader, quiet, id);
  if (!page || page->header.pageType != kDataPage || (page->faults & kPageFaultHeader) != 0) return false;
  if (shape == nullptr || !shape->known) return true;
  size_t fits = 0, misfits = 0;
  for (size_t i = 0; i < page->records.size(); ++i) {
    const CPrimaryRecord* r = RecordAt(*page, i);
    if (r == nullptr || r->invalid || r->status.kind == kIndexRecord) continue;
    (FitRecord(*r, *shape) == RecordFit::kFits ? fits : misfits) += 1;
  }
  return fits > 0 && fits >= misfits;
}

}  // namespace

std::vector<PageId> PagesOfUnits(DatabaseReader& reader, const ReadContext& read, const std::vector<uint64_t>& units,
                                 const std::vector<PageId>& known, const RecordShape* shape, bool allocatedOnly,
                                 int64_t& passedOver) {
  const std::set<PageId> have(known.begin(), known.end());
  AllocationLookup allocation(reader, read);
  std::vector<PageId> out;
  for (uint64_t unit : units) {
    const std::vector<UnitPage>* pages = reader.rowUnits().PagesOf(unit);
    if (pages == nullptr) continue;
    for (const UnitPage& p : *pages) {
      if (read.StopRequested()) break;
      if (p.type != kDataPage || p.level != 0 || have.count(p.id)) continue;
          if ((allocatedOnly && allocation.Of(p.id) == PageAllocation::kFree) ||
          !HoldsTableRecords(reader, read, p.id, shape)) {
        ++passedOver;
        continue;
      }
      out.push_back(p.id);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TablePages FindTablePages(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                          const ReadContext& read, const RecordShape* shape) {
  TablePages out;
  std::vector<AllocUnitRow> units = details.partitionAllocUnits;
  if (units.empty()) units.push_back(details.currentAllocUnit);
  const bool heap = details.currentRowset.indexId == 0;
  out.source = heap ? PageListSource::kIamChain : PageListSource::kDataChain;
  SeenPages listed;
  auto add = [&](PageId p) {
    if (NonZero(p) && listed.Insert(PositionKeyOf(p))) out.pages.push_back(p);
  };
  AllocationLookup allocation(reader, read);
  for (const AllocUnitRow& au : units) {
    if (read.StopRequested()) break;
    const UnitKeys unit = UnitKeysOf(au, details.currentObject.id);
    if (au.firstIamPage.page <= 0 && au.firstPage.page == 0 && au.rootPage.page == 0) {
      // A unit the catalog records without pages: an empty table owns none
      // (pages still naming it are left over from before); one whose rowset
      // counts rows has lost where they are.
      if (details.currentRowset.rowCount != 0) out.mapsSound = false;
      continue;
    }
    ChainWalk chain;
    if (!heap && au.firstPage.page > 0) chain = LeafChain(reader, read, au.firstPage, unit);
    const IamWalk iam = IamChain(reader, read, au.firstIamPage, unit);
    if (!iam.sound) out.mapsSound = false;
    // A chain that runs past the end of the file has lost the rest, unless
    // sound IAM pages show that page was never the unit's.
    if (chain.pastEnd.page != 0 && !iam.sound &&
        std::find(iam.pastEnd.begin(), iam.pastEnd.end(), chain.pastEnd) == iam.pastEnd.end()) {
      read.Report(DamageReason::kPageUnreadable, chain.pastEnd.fileId, chain.pastEnd.page);
      out.missing.push_back(chain.pastEnd);
    }
    out.missing.insert(out.missing.end(), iam.pastEnd.begin(), iam.pastEnd.end());
    for (PageId p : chain.pages) add(p);
    if (heap) {
      for (PageId p : iam.pages) add(p);
    } else if (chain.cut || chain.pages.empty()) {
      // The chain lost its way: the unit's other pages, as its IAM pages
      // list them, except those given up since.
      for (PageId p : iam.pages)
        if (!listed.Contains(PositionKeyOf(p)) && allocation.Of(p) != PageAllocation::kFree) add(p);
    }
  }
  out.mapped = out.pages.size();
  if (out.mapped == 0 && !out.mapsSound) out.source = PageListSource::kCatalogList;
  if (!out.mapsSound) {
    std::vector<PageId> found =
        PagesOfUnits(reader, read, TableUnitKeys(catalog, details), out.pages, shape, true, out.pagesPassedOver);
    out.pages.insert(out.pages.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace pagewright
