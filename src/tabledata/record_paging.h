// Record paging: the data pages of the selected table, read 1000 records at
// a time (a grid page), with the start of every grid page kept so that the
// next and previous grid pages can be loaded again.
//
// The pages of a table are found, in standard mode, through its allocation
// (IAM) pages or its chain of data pages, whichever the catalog's first
// page and first IAM page allow; in advanced mode they are every data page
// that carries the table's object id (the catalog page list).
#ifndef PAGEWRIGHT_TABLEDATA_RECORD_PAGING_H_
#define PAGEWRIGHT_TABLEDATA_RECORD_PAGING_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/object_details.h"
#include "records/table_layout.h"
#include "tabledata/row_decoder.h"
#include "tabledata/table_pages.h"

namespace pagewright {

constexpr int64_t kGridPageRecords = 1000;

// The start of a grid page: page index in the page list and record index
// within that page's decoded rows.
struct Bookmark {
  int64_t page = 0;
  int64_t record = 0;
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// Page lists, as the loaders build them.
// The pages an IAM chain names: each IAM page's single pages, then the
// pages of its allocated extents; the chain follows next-page references
// (or, for SQL Server 2000 catalogs, the given list of IAM pages).
// An IAM page that cannot be read and a chain that loops are reported.
std::vector<PageId> IamChainPages(DatabaseReader& reader, const ReadContext& context, PageId firstIam,
                                  const std::vector<PageId>& legacyIamPages, bool legacy);
// The doubly linked chain of data pages from `start`; a chain that comes
// back to a page already walked ends there and is reported.
std::vector<PageId> DataChainPages(DatabaseReader& reader, const ReadContext& context, PageId start);

// The pages a table's rows are read from, as the grid and the export read
// them: in standard mode as FindTablePages finds them (SQL Server 2000: the
// clustered index's chain and every page carrying the table's object id,
// or its IAM pages), in advanced mode every leaf data page naming one of the
// table's units (SQL Server 2000: carrying its object id).
TablePages ListTablePages(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                          const ReadContext& read, const RecordShape* shape, bool advanced);

// ListTablePages, with `layout` settled against the records of the first
// pages the maps give: when most of them do not fit its record shape, the
// shape (not the records) is what is wrong, most often because the catalog
// lost the rows that place some of the columns; the layout is then taken as
// incomplete, its records no longer checked against it, and the pages are
// listed again without the shape.
TablePages ListAndSettle(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                         const ReadContext& read, TableLayout& layout, bool advanced);
// The row damage every row read with `layout` carries.
uint8_t LayoutDamage(const TableLayout& layout);

class RecordPaging {
 public:
  using Progress = std::function<void(int64_t position)>;

  // Every read of the table goes through `read` (its page source, options
  // and damage reporter); the first grid page adds placeholders to it.
  RecordPaging(DatabaseReader& reader, const DatabaseCatalog& catalog, ObjectDetails details, const ReadContext& read)
      : reader_(reader), catalog_(catalog), details_(std::move(details)), read_(read) {}

  // A tree click on a table: finds its pages and loads the first grid page
  // (large values shown as placeholders). `columns` are the table's
  // descriptors (the working set given at construction describes it).
  std::vector<DecodedRow> ShowTable(const std::vector<ColumnDescriptor>& columns, bool advancedMode,
                                    const Progress& progress);
  // The same with the table's layout: its columns, and the record shape
  // that records must fit and that pages found outside the allocation maps
  // are measured against.
  std::vector<DecodedRow> ShowTable(const TableLayout& layout, bool advancedMode, const Progress& progress);
  // A table whose pages are already known (a salvaged one): its layout and
  // the pages to read, in order; loads the first grid page as ShowTable does.
  std::vector<DecodedRow> ShowPages(const TableLayout& layout, std::vector<PageId> pages, const Progress& progress);
  // The following / preceding grid page; empty when there is none.
  std::vector<DecodedRow> NextPage(const Progress& progress);
  // Per row of the grid page loaded last: whether it is a deleted (ghost)
  // record shown on request.
  const std::vector<bool>& deletedRows() const { return deleted_; }
  // Per row of the grid page loaded last: the page and slot it was read
  // from and the damage it carries.
  const std::vector<RowOrigin>& rowOrigins() const { return origins_; }
  std::vector<DecodedRow> PreviousPage(const Progress& progress);

  bool HasNext() const;
  bool HasPrevious() const { return current_ > 0; }

  // Grid page number (1 for the first), and the records before it and up
  // to its end.
  int gridPageNumber() const { return current_ + 1; }
  int64_t firstRecordNumber() const { return first_; }
  int64_t lastRecordNumber() const { return last_; }
  // "Page2 - [1000](1001-2000) Records" and "1000 rows to 2000".
  std::string PageLabel() const;
  std::string Summary() const;

  // Record `index` (0-based) of the grid page shown, read again with every
  // large value in full (the first grid page shows placeholders for them);
  // empty when there is no such record. Damage met again is not counted
  // again.
  std::optional<TypedRow> FullRow(int64_t index) const;

  const std::vector<PageId>& pageList() const { return pages_; }
  PageListSource source() const { return source_; }
  // Pages of the list from this index on were found outside the allocation
  // maps (by the unit their header names).
  size_t firstPageOutsideMaps() const { return outsideFrom_; }
  bool mapsSound() const { return mapsSound_; }
  const std::vector<PageId>& missingPages() const { return missing_; }
  int64_t pagesPassedOver() const { return passedOver_; }

 private:
  std::vector<DecodedRow> LoadFrom(Bookmark start, bool placeholders, const Progress& progress);
  std::vector<bool> deleted_;  // of the grid page loaded last
  std::vector<RowOrigin> origins_;  // likewise
  std::vector<DecodedRow> FillFirst(const Progress& progress);
  // A table read with `layout` over a page list not yet walked: its columns,
  // shape and the damage its rows carry for the layout's sake.
  void TakeLayout(const TableLayout& layout);
  void Dispatch(bool advancedMode, const Progress& progress, std::vector<DecodedRow>& rows);


  DatabaseReader& reader_;
  const DatabaseCatalog& catalog_;
  ObjectDetails details_;
  ReadContext read_;
  std::vector<ColumnDescriptor> columns_;
  RecordShape shape_;
  uint8_t layoutDamage_ = 0;
  DecodeMode mode_;
  size_t outsideFrom_ = SIZE_MAX;
  bool mapsSound_ = true;
  int64_t passedOver_ = 0;
  std::vector<PageId> missing_;
  std::vector<PageId> pages_;
  PageListSource source_ = PageListSource::kNone;
  std::vector<Bookmark> starts_;  // start of every grid page loaded so far
  Bookmark resume_;               // where the grid page after the current one starts
  bool endReached_ = true;        // no record after the current grid page
  int current_ = 0;               // index of the grid page shown
  int64_t first_ = 0, last_ = 0;
};

}  // namespace pagewright

#endif  // PAGEWRIGHT_TABLEDATA_RECORD_PAGING_H_
