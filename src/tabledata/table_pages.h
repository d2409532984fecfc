// The pages a table's rows come from, found so that broken allocation maps
// lose no page that remains.
//
// First the pages the maps give: the leaf chain of a clustered index (from
// the catalog's first page, each page's next-page reference), and where that
// chain is cut (a page that cannot be read, is no leaf data page, or belongs
// to another allocation unit) the data pages its IAM chain lists, of which
// only those its free-space (PFS) page does not call unallocated; a heap's
// pages come from its IAM chain. Then, when the maps cannot be trusted whole
// (an IAM page that cannot be read, fails its checks, names another unit or
// ends its chain early, or a unit without IAM page whose table has rows),
// every other leaf data page whose header names one of the table's units,
// which the PFS page calls allocated (or whose PFS page is itself lost), and
// whose records fit the table's layout. Each page once.
//
// A page the maps leave out is not taken while the maps are sound: it was
// the unit's once and was given up (SQL Server does not clear a freed page),
// so its rows are rows of an earlier state of the table.
#ifndef PAGEWRIGHT_TABLEDATA_TABLE_PAGES_H_
#define PAGEWRIGHT_TABLEDATA_TABLE_PAGES_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/object_details.h"
#include "records/table_layout.h"

namespace pagewright {

enum class PageListSource { kNone, kIamChain, kDataChain, kCatalogList };

struct TablePages {
  std::vector<PageId> pages;  // in reading order
  // pages[0, mapped) came through the allocation maps, the rest were found
  // by the unit their header names.
  size_t mapped = 0;
  PageListSource source = PageListSource::kNone;
  bool mapsSound = true;        // the maps were read whole
  int64_t pagesPassedOver = 0;  // pages naming a unit of the table that were not taken
  // Pages the maps give that lie past the end of their file: lost with the
  // part of the file that held them.
  std::vector<PageId> missing;
};

// Whether a PFS page calls a page allocated: yes, no, or unknown (its PFS
// page lies past the end of its file, fails its checks or is no PFS page).
enum class PageAllocation { kAllocated, kFree, kUnknown };
class AllocationLookup {
 public:
  AllocationLookup(DatabaseReader& reader, const ReadContext& read) : reader_(reader), read_(read) {}
  PageAllocation Of(PageId page);

 private:
  DatabaseReader& reader_;
  const ReadContext& read_;
  struct Pfs {
    PageId id;
    std::vector<uint8_t> bytes;  // empty when unusable
  };
  std::vector<Pfs> cache_;
};

// The unit keys (see pagestore/unit_pages.h) a page of one allocation unit
// of table `tableId` may carry: the unit's own, and for a table upgraded
// from SQL Server 2000 the key its pages had before the upgrade.
std::vector<uint64_t> UnitKeysOf(const AllocUnitRow& unit, int32_t tableId);
// The unit keys of a table's in-row data: those of every partition of its
// heap or clustered index (SQL Server 2000: the table's object id).
std::vector<uint64_t> TableUnitKeys(const DatabaseCatalog& catalog, const ObjectDetails& details);

// The pages of a SQL Server 2005-and-later table read in standard mode. The
// context's `columns` serve pages whose records are rebuilt from compressed
// form; `shape` (may be null or unknown) decides whether pages found outside
// the maps hold the table's records.
TablePages FindTablePages(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                          const ReadContext& read, const RecordShape* shape);

// Every leaf data page whose header names one of `units`, in file and page
// order, except those in `known`; with `allocatedOnly` only those the PFS
// pages do not call unallocated. Pages whose records do not fit `shape` are
// left out and counted in `passedOver`.
std::vector<PageId> PagesOfUnits(DatabaseReader& reader, const ReadContext& read, const std::vector<uint64_t>& units,
                                 const std::vector<PageId>& known, const RecordShape* shape, bool allocatedOnly,
                                 int64_t& passedOver);

}  // namespace pagewright

#endif  // PAGEWRIGHT_TABLEDATA_TABLE_PAGES_H_
