// What reading a table gives back and what it loses, told without decoding
// a value: the rows the catalog expects, the rows an export writes, and the
// pages behind the difference.
//
// The count reads the pages the export reads (ListTablePages) and takes the
// records the row decoder takes (RecordBecomesRow), so that what a check
// predicts is what an export then writes.
#ifndef PAGEWRIGHT_TABLEDATA_TABLE_ACCOUNT_H_
#define PAGEWRIGHT_TABLEDATA_TABLE_ACCOUNT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/object_details.h"
#include "records/record_tally.h"
#include "records/table_layout.h"

namespace pagewright {

// A page of a table's list that gave no rows, and why.
enum class PageLoss : uint8_t {
  kZeroed,       // every byte zero
  kOverwritten,  // no page of a kind a table holds (random or foreign bytes)
  kMissing,      // past the end of its file, or its file is missing
};
// "zeroed", "overwritten", "missing".
const char* PageLossText(PageLoss loss);

struct LostPage {
  PageId page;
  PageLoss loss = PageLoss::kZeroed;
};

struct TableAccount {
  std::string name;
  int64_t expectedRows = -1;     // the count SQL Server kept; -1 when the catalog lost it
  int64_t recoverableRows = 0;   // live rows an export writes
  int64_t deletedRows = 0;       // deleted rows it writes besides, when asked for
  bool mapsSound = true;         // the allocation maps were read whole
  int64_t pages = 0;             // pages of the list
  int64_t pagesOutsideMaps = 0;  // of them, found by the unit their header names
  std::vector<PageId> damagedPages;  // pages read with a failed check: rows kept, marked
  std::vector<LostPage> lostPages;   // pages of the list that gave no rows
  int64_t recordsRejected = 0;       // records that do not parse
  int64_t recordsMisfit = 0;         // records that do not fit the layout
  int64_t valuesUnreadable = -1;     // -1: not counted (no value was decoded)
  LayoutSource layoutSource = LayoutSource::kCatalog;
  int32_t unnamedColumns = 0;
  bool layoutIncomplete = false;  // rows read with part of their layout lost

  // Rows expected but not recoverable: -1 when unknown (the catalog lost the
  // count), never below 0 (pages found outside the maps may hold more).
  int64_t LostRows() const {
    if (expectedRows < 0) return -1;
    return expectedRows > recoverableRows ? expectedRows - recoverableRows : 0;
  }
  // Whether anything of the table was lost or damaged.
  bool Damaged() const {
    return LostRows() != 0 || !damagedPages.empty() || !lostPages.empty() || recordsRejected > 0 ||
           recordsMisfit > 0 || valuesUnreadable > 0 || !mapsSound || layoutIncomplete ||
           layoutSource != LayoutSource::kCatalog;
  }
};

// Why rows were lost, for the reports: "1 page zeroed: (1:324)", "2 pages
// missing: (1:400), (1:401)", "12 records do not fit the table", "its
// allocation maps are gone"; joined by "; ". Empty when nothing was lost.
std::string LossReasons(const std::vector<LostPage>& lostPages, int64_t recordsRejected, int64_t recordsMisfit,
                        bool mapsSound);
// "165 of 830 rows (665 lost: 1 page zeroed: (1:324))", "830 rows", or
// "165 rows (lost: unknown, its allocation maps are gone)" when the catalog
// lost the count: the rows part of every per-table report.
std::string RowsText(int64_t rows, int64_t expectedRows, const std::string& reasons, bool mapsSound);

// The count SQL Server keeps of a table's rows: sysrowsets' row counts of
// every partition of its heap or clustered index (SQL Server 2000:
// sysindexes' row count of index 0 or 1); -1 when the catalog lost it.
int64_t ExpectedRows(const DatabaseCatalog& catalog, const ObjectDetails& details);

// Why a listed page that is not a data page gave no rows; none when it is
// an index or text page (which a table's maps list beside its data pages),
// a page never given records (type 0 under its own page id) or one that is
// not allocated (leftover bytes). `raw` as read; `allocated` per its PFS
// page (true when unknown).
std::optional<PageLoss> LossOfPage(ByteSpan raw, PageId id, bool allocated);

// Counts what an export of the table writes, reading every page of its
// list once (records parsed, no value decoded). With `tallies` of the file
// the read gives (taken as the file was mapped), the data pages they cover
// are counted from them instead of read again.
TableAccount CountTable(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                        const TableLayout& layout, const ReadContext& read, bool advanced,
                        const PageTallies* tallies = nullptr);

}  // namespace pagewright

#endif  // PAGEWRIGHT_TABLEDATA_TABLE_ACCOUNT_H_
