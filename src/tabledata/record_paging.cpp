#include "tabledata/record_paging.h"

#include <cstdio>
#include <set>

#include "pagestore/allocation_map.h"
#include "records/record_enumeration.h"

namespace pagewright {

namespace {

// A page reference that can be read: page number above 0 and below its
// file's page count.
bool ValidPage(const DatabaseReader& reader, PageId id) {
  return id.page > 0 && static_cast<uint64_t>(id.page) < reader.PageCountOf(id.fileId);
}

bool NonZero(PageId id) { return id.fileId != 0 && id.page != 0; }

}  // namespace

std::vector<PageId> IamChainPages(DatabaseReader& reader, const ReadContext& context, PageId firstIam,
                                  const std::vector<PageId>& legacyIamPages, bool legacy) {
  std::vector<PageId> out;
  std::set<PageId> visited;
  size_t legacyIndex = 0;
  PageId current = legacy ? (legacyIamPages.empty() ? PageId{0, 0} : legacyIamPages[0]) : firstIam;
  while (current.page != 0 && !context.StopRequested()) {
    if (!visited.insert(current).second) {
      // A list of SQL Server 2000 IAM pages may name one twice; only a
      // next-page reference that comes back is a damaged chain.
      if (!legacy) context.Report(DamageReason::kChainLoop, current.fileId, current.page);
      break;
    }
    auto iam = reader.ReadIamPage(context, current);
    if (!iam) {
      context.Report(DamageReason::kPageUnreadable, current.fileId, current.page);
      break;
    }
    for (const PageId& single : iam->singlePages) {
      if (single.page > 0 && static_cast<uint64_t>(single.page) <= reader.oldPageCount && single.fileId != 0)
        out.push_back(single);
    }
    for (const ExtentItem& extent : EnumerateExtents(*iam, reader.oldExtentCount)) {
      for (PageId p : ExtentPages(extent)) out.push_back(p);
    }
    if (legacy) {
      if (++legacyIndex >= legacyIamPages.size()) break;
      current = legacyIamPages[legacyIndex];
    } else {
      current = iam->header.nextPage;
    }
  }
  return out;
}

namespace {

// The pages a chain of next-page references names from `start`, start
// first. A page's successor is listed when `everyPage` or when the page is
// a data page; the walk goes on either way. A chain that comes back to a
// page already walked is damaged: it ends there (and is reported when
// `reportLoop`).
std::vector<PageId> WalkChain(DatabaseReader& reader, const ReadContext& context, PageId start, bool everyPage,
                              bool reportLoop) {
  std::vector<PageId> out;
  std::set<PageId> visited;
  if (NonZero(start)) out.push_back(start);
  PageId current = start;
  while (current.page != 0 && !context.StopRequested() && visited.insert(current).second) {
    auto header = reader.ReadPageHeader(context, current);
    if (!header) break;  // the page itself is reported when its rows are read
    PageId next = header->nextPage;
    if (NonZero(next) && visited.count(next)) {
      if (reportLoop) context.Report(DamageReason::kChainLoop, current.fileId, current.page);
      break;
    }
    if (NonZero(next) && (everyPage || header->pageType == kDataPage)) out.push_back(next);
    current = next;
  }
  return out;
}

}  // namespace

std::vector<PageId> DataChainPages(DatabaseReader& reader, const ReadContext& context, PageId start) {
  return WalkChain(reader, context, start, false, true);
}

std::vector<DecodedRow> RecordPaging::LoadFrom(Bookmark start, bool placeholders, const Progress& progress) {
  RowDecodeContext context{columns_, shape_.known ? &shape_ : nullptr, layoutDamage_};
  ReadContext read = read_;
  read.placeholders = placeholders;
  std::vector<DecodedRow> rows;
  deleted_.clear();
  origins_.clear();
  endReached_ = true;
  bool full = false;
  std::vector<bool> pageDeleted;
  std::vector<RowOrigin> pageOrigins;
  for (int64_t p = start.page; p < static_cast<int64_t>(pages_.size()) && !read.StopRequested(); ++p) {
    auto pageRows = ReadPageRows(reader_, read, pages_[static_cast<size_t>(p)], context, mode_, false,
                                 static_cast<size_t>(p) >= outsideFrom_, &pageDeleted, &pageOrigins);
    for (int64_t j = p == start.page ? start.record : 0; j < static_cast<int64_t>(pageRows.size()); ++j) {
      if (full) {
        // A record follows the full grid page: the next grid page starts here.
        resume_ = Bookmark{p, j};
        endReached_ = false;
        break;
      }
      rows.push_back(std::move(pageRows[static_cast<size_t>(j)]));
      deleted_.push_back(static_cast<size_t>(j) < pageDeleted.size() && pageDeleted[static_cast<size_t>(j)]);
      origins_.push_back(static_cast<size_t>(j) < pageOrigins.size() ? pageOrigins[static_cast<size_t>(j)] : RowOrigin{});
      full = static_cast<int64_t>(rows.size()) >= kGridPageRecords;
    }
    if (progress) progress(p + 1);
    if (!endReached_) break;
  }
  return rows;
}

std::vector<DecodedRow> RecordPaging::FillFirst(const Progress& progress) {
  starts_ = {Bookmark{0, 0}};
  current_ = 0;
  return LoadFrom(starts_[0], true, progress);
}

TablePages ListTablePages(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                          const ReadContext& read, const RecordShape* shape, bool advanced) {
  TablePages out;
  auto catalogList = [&] {
    for (PageId p : details.tablePages)
      if (NonZero(p)) out.pages.push_back(p);
    out.source = PageListSource::kCatalogList;
  };
  if (shape != nullptr && !shape->known) shape = nullptr;
  if (advanced) {
    if (read.legacyCatalog) {
      catalogList();
      out.mapped = out.pages.size();
    } else {
      // The pages the maps give, then every other leaf data page naming one
      // of the table's allocation units, allocated or not: never pages of
      // another unit that shares the object id field.
      out = FindTablePages(reader, catalog, details, read, shape);
      std::vector<PageId> rest =
          PagesOfUnits(reader, read, TableUnitKeys(catalog, details), out.pages, shape, false, out.pagesPassedOver);
      out.pages.insert(out.pages.end(), rest.begin(), rest.end());
      out.source = PageListSource::kCatalogList;
    }
    return out;
  }
  if (!read.legacyCatalog) return FindTablePages(reader, catalog, details, read, shape);

  const int32_t objectId = details.currentObject.id;
  auto row = catalog.legacyIndexMap.find(objectId);
  if (row != catalog.legacyIndexMap.end()) {
    // The chain of the clustered index, then every page of the table the
    // chain did not reach.
    PageId start{static_cast<int16_t>(row->second.fileId), static_cast<int32_t>(row->second.firstPage)};
    // SQL Server 2000 leaves the last page of a small table naming a page
    // already walked: the walk ends there without loss.
    std::vector<PageId> chain = WalkChain(reader, read, start, true, false);
    std::set<PageId> seen(chain.begin(), chain.end());
    if (chain.empty()) {
      catalogList();
    } else {
      for (PageId p : details.tablePages) {
        if (read.StopRequested()) break;
        if (NonZero(p) && seen.insert(p).second) chain.push_back(p);
      }
      out.pages = std::move(chain);
      out.source = PageListSource::kDataChain;
    }
  } else {
    std::vector<PageId> iams;
    if (auto it = reader.iamPageMap.find(objectId); it != reader.iamPageMap.end())
      for (const auto& e : it->second) iams.push_back(e.id());
    if (!iams.empty() && ValidPage(reader, iams.front())) {
      out.pages = IamChainPages(reader, read, iams.front(), iams, true);
      out.source = PageListSource::kIamChain;
    }
  }
  out.mapped = out.pages.size();
  return out;
}

namespace {
// Whether most data records of the first few pages fit the shape.
bool RecordsFit(DatabaseReader& reader, const ReadContext& read, const std::vector<PageId>& pages,
                const RecordShape& shape) {
  constexpr size_t kPagesSampled = 3;
  ReadContext quiet = read;
  quiet.damage = nullptr;
  quiet.showDeleted = true;
  size_t fits = 0, misfits = 0, sampled = 0;
  for (size_t i = 0; i < pages.size() && sampled < kPagesSampled && !read.StopRequested(); ++i) {
    auto page = LoadDataPage(reader, quiet, pages[i]);
    if (!page || page->header.pageType != kDataPage) continue;
    ++sampled;
    for (size_t k = 0; k < page->records.size(); ++k) {
      const CPrimaryRecord* r = RecordAt(*page, k);
      if (r == nullptr || r->invalid || r->status.kind == kIndexRecord) continue;
      (FitRecord(*r, shape) == RecordFit::kFits ? fits : misfits) += 1;
    }
  }
  return misfits <= fits;
}
}  // namespace

uint8_t LayoutDamage(const TableLayout& layout) {
  const bool inferred = layout.source == LayoutSource::kInferred || layout.matchedByShape;
  return static_cast<uint8_t>((inferred ? kRowDamageLayoutInferred : 0) |
                              (layout.Incomplete() ? kRowDamageLayoutIncomplete : 0));
}

TablePages ListAndSettle(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                         const ReadContext& read, TableLayout& layout, bool advanced) {
  ReadContext withColumns = read;
  RowDecodeContext columns{layout.columns, nullptr, 0};
  withColumns.columns = &columns;
  TablePages pages = ListTablePages(reader, catalog, details, withColumns, &layout.shape, advanced);
  if (!layout.shape.known) return pages;
  // The records the shape is measured against: those of the pages the maps
  // give, or, when the shape let no page through, of any page naming one of
  // the table's units.
  std::vector<PageId> sample(pages.pages.begin(), pages.pages.begin() + static_cast<long>(pages.mapped));
  if (sample.empty() && !read.legacyCatalog) {
    int64_t passedOver = 0;
    sample = PagesOfUnits(reader, withColumns, TableUnitKeys(catalog, details), {}, nullptr, false, passedOver);
  }
  if (RecordsFit(reader, withColumns, sample, layout.shape)) return pages;
  layout.shape.known = false;
  layout.incomplete = true;
  return ListTablePages(reader, catalog, details, withColumns, nullptr, advanced);
}

void RecordPaging::Dispatch(bool advancedMode, const Progress& progress, std::vector<DecodedRow>& rows) {
  TableLayout layout;
  layout.columns = columns_;
  layout.shape = shape_;
  layout.incomplete = (layoutDamage_ & kRowDamageLayoutIncomplete) != 0;
  TablePages found = ListAndSettle(reader_, catalog_, details_, read_, layout, advancedMode);
  shape_ = layout.shape;
  layoutDamage_ |= LayoutDamage(layout);
  pages_ = std::move(found.pages);
  outsideFrom_ = found.mapped < pages_.size() ? found.mapped : SIZE_MAX;
  mapsSound_ = found.mapsSound;
  passedOver_ = found.pagesPassedOver;
  missing_ = std::move(found.missing);
  source_ = found.source;
  if (!pages_.empty()) rows = FillFirst(progress);
}

std::vector<DecodedRow> RecordPaging::ShowTable(const std::vector<ColumnDescriptor>& columns, bool advancedMode,
                                                const Progress& progress) {
  TableLayout layout;
  layout.columns = columns;
  return ShowTable(layout, advancedMode, progress);
}

void RecordPaging::TakeLayout(const TableLayout& layout) {
  columns_ = layout.columns;
  shape_ = layout.shape;
  layoutDamage_ = LayoutDamage(layout);
  outsideFrom_ = SIZE_MAX;
  mapsSound_ = true;
  passedOver_ = 0;
}

std::vector<DecodedRow> RecordPaging::ShowTable(const TableLayout& layout, bool advancedMode,
                                                const Progress& progress) {
  TakeLayout(layout);
  mode_ = DecodeMode{!read_.legacyCatalog && !details_.tableRowsetColumns.empty() && layout.rowset, false};
  pages_.clear();
  source_ = PageListSource::kNone;
  starts_ = {Bookmark{0, 0}};
  current_ = 0;
  endReached_ = true;
  std::vector<DecodedRow> rows;
  Dispatch(advancedMode, progress, rows);
  first_ = 0;
  last_ = static_cast<int64_t>(rows.size());
  return rows;
}

std::vector<DecodedRow> RecordPaging::ShowPages(const TableLayout& layout, std::vector<PageId> pages,
                                                const Progress& progress) {
  TakeLayout(layout);
  mode_ = DecodeMode{layout.rowset, false};
  pages_ = std::move(pages);
  source_ = PageListSource::kCatalogList;
  std::vector<DecodedRow> rows = FillFirst(progress);
  first_ = 0;
  last_ = static_cast<int64_t>(rows.size());
  return rows;
}

bool RecordPaging::HasNext() const { return current_ + 1 < static_cast<int>(starts_.size()) || !endReached_; }

std::vector<DecodedRow> RecordPaging::NextPage(const Progress& progress) {
  if (!HasNext()) return {};
  Bookmark start = current_ + 1 < static_cast<int>(starts_.size()) ? starts_[static_cast<size_t>(current_) + 1] : resume_;
  auto rows = LoadFrom(start, false, progress);
  if (rows.empty()) {
    endReached_ = true;  // the records that seemed to follow could not be read
    return rows;
  }
  ++current_;
  if (current_ == static_cast<int>(starts_.size())) starts_.push_back(start);
  first_ = static_cast<int64_t>(current_) * kGridPageRecords;
  last_ = first_ + static_cast<int64_t>(rows.size());
  return rows;
}

std::vector<DecodedRow> RecordPaging::PreviousPage(const Progress& progress) {
  if (!HasPrevious()) return {};
  --current_;
  auto rows = LoadFrom(starts_[static_cast<size_t>(current_)], false, progress);
  first_ = static_cast<int64_t>(current_) * kGridPageRecords;
  last_ = first_ + static_cast<int64_t>(rows.size());
  return rows;
}

std::optional<TypedRow> RecordPaging::FullRow(int64_t index) const {
  if (index < 0 || index >= last_ - first_ || current_ >= static_cast<int>(starts_.size())) return std::nullopt;
  const Bookmark start = starts_[static_cast<size_t>(current_)];
  ReadContext read = read_;
  read.damage = nullptr;
  RowDecodeContext context{columns_, shape_.known ? &shape_ : nullptr, layoutDamage_};
  read.columns = &context;
  std::vector<TypedRow> rows;
  // Pages are counted with placeholders (no large value read); the page
  // that holds the record is decoded again in full, with the column state
  // it was first decoded with.
  for (int64_t p = start.page; p < static_cast<int64_t>(pages_.size()); ++p) {
    auto page = LoadDataPage(reader_, read, pages_[static_cast<size_t>(p)]);
    if (!page || page->header.pageType != kDataPage) continue;
    page->foundOutsideMaps = static_cast<size_t>(p) >= outsideFrom_;
    const RowDecodeContext before = context;
    read.placeholders = true;
    DecodePageCells(*page, context, reader_, read, mode_, rows);
    const int64_t from = p == start.page ? start.record : 0;
    const int64_t here = static_cast<int64_t>(rows.size()) - from;
    if (index >= here) {
      index -= std::max<int64_t>(here, 0);
      continue;
    }
    context = before;
    read.placeholders = false;
    DecodePageCells(*page, context, reader_, read, mode_, rows);
    const size_t k = static_cast<size_t>(from + index);
    if (k >= rows.size()) return std::nullopt;
    return std::move(rows[k]);
  }
  return std::nullopt;
}

std::string RecordPaging::PageLabel() const {
  char text[128];
  std::snprintf(text, sizeof text, "%s%d - [%lld](%lld-%lld) Records", "Page", gridPageNumber(),
                static_cast<long long>(last_ - first_), static_cast<long long>(first_ + 1),
                static_cast<long long>(last_));
  return text;
}

std::string RecordPaging::Summary() const {
  char text[96];
  std::snprintf(text, sizeof text, "%lld rows to %lld", static_cast<long long>(first_), static_cast<long long>(last_));
  return text;
}

}  // namespace pagewright
