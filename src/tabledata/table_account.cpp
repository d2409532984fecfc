/*
 * Counts what an export of one table would write, and explains any shortfall, without decoding a
 * value. CountTable first has ListAndSettle list the pages and settle the layout, then walks the
 * list once. Pages covered by tallies are counted from cached per-header verdicts. Other pages are
 * read: non-data pages are classified by LossOfPage, and data pages are counted from their record
 * headers or from built records. Rejected and misfit records are gathered in private damage
 * counters. LossReasons and RowsText then turn the resulting TableAccount into report text.
 */
#include "tabledata/table_account.h"

#include <algorithm>
#include <unordered_map>

#include "pagestore/page_check.h"
#include "records/record_enumeration.h"
#include "tabledata/record_paging.h"

namespace pagewright {

// Every enumerator returns inside the switch; the final return only serves a value outside the
// enum.
const char* PageLossText(PageLoss loss) {
  switch (loss) {
    case PageLoss::kZeroed: return "zeroed";
    case PageLoss::kOverwritten: return "overwritten";
    case PageLoss::kMissing: return "missing";
  }
  return "lost";
}

namespace {
// Shows at most three ids; for five pages it gives "a, b, c and 2 more".
std::string PageList(const std::vector<PageId>& pages) {
  constexpr size_t kShown = 3;
  std::string out;
  for (size_t i = 0; i < pages.size() && i < kShown; ++i) out += (i ? ", " : "") + pages[i].ToString();
  if (pages.size() > kShown) out += " and " + std::to_string(pages.size() - kShown) + " more";
  return out;
}
// Callers pass a trailing space in `one`/`many` when more text follows, as in "2 pages " +
// "missing".
std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

std::string LossReasons(const std::vector<LostPage>& lostPages, int64_t recordsRejected, int64_t recordsMisfit,
                        bool mapsSound) {
  std::vector<std::string> parts;
  // Groups lost pages by kind in a fixed order (zeroed, overwritten, missing), one part per kind
  // that occurs; pages (1:400) and (1:401) missing give "2 pages missing: (1:400), (1:401)".
  for (PageLoss kind : {PageLoss::kZeroed, PageLoss::kOverwritten, PageLoss::kMissing}) {
    std::vector<PageId> pages;
    for (const LostPage& p : lostPages)
      if (p.loss == kind) pages.push_back(p.page);
    if (!pages.empty())
      parts.push_back(Counted(static_cast<int64_t>(pages.size()), "page ", "pages ") + PageLossText(kind) + ": " +
                      PageList(pages));
  }
  if (recordsRejected > 0) parts.push_back(Counted(recordsRejected, "record does not parse", "records do not parse"));
  if (recordsMisfit > 0)
    parts.push_back(Counted(recordsMisfit, "record does not fit the table", "records do not fit the table"));
  if (!mapsSound) parts.push_back("its allocation maps are damaged");
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

std::string RowsText(int64_t rows, int64_t expectedRows, const std::string& reasons, bool mapsSound) {
  // The count is unknown: `reasons` is shown only when the maps are unsound, and otherwise
  // dropped.
  if (expectedRows < 0) {
    std::string out = std::to_string(rows) + " rows";
    if (!mapsSound) out += " (lost: unknown, its allocation maps are gone" + (reasons.empty() ? "" : "; " + reasons) + ")";
    return out;
  }
  // More rows than expected, which pages outside the maps can give, still reads as a plain count;
  // 165 of 830 gives "165 of 830 rows (665 lost...)".
  if (rows >= expectedRows) return std::to_string(rows) + " rows";
  return std::to_string(rows) + " of " + std::to_string(expectedRows) + " rows (" +
         std::to_string(expectedRows - rows) + " lost" + (reasons.empty() ? "" : ": " + reasons) + ")";
}

int64_t ExpectedRows(const DatabaseCatalog& catalog, const ObjectDetails& details) {
  const int32_t tableId = details.currentObject.id;
  // Takes the first key of index 0 or 1 that has a known count, in the order the object's key list
  // holds them.
  if (catalog.legacyCatalog) {
    auto it = catalog.index().legacyIndexKeysByObject.find(tableId);
    if (it == catalog.index().legacyIndexKeysByObject.end()) return -1;
    for (size_t i : it->second) {
      const LegacyIndexKeys& x = catalog.legacyIndexKeys[i];
      if ((x.indexId == 0 || x.indexId == 1) && x.rowCount >= 0) return x.rowCount;
    }
    return -1;
  }
  // Every rowset of the base index (one per partition) counts its rows.
  if (details.currentRowset.rowsetId == 0 || details.currentRowset.rowCount < 0 || details.foundByIndexStats)
    return -1;
  int64_t total = 0;
  bool any = false;
  // Sums every partition rowset of the same index id; partitions of 500 and 330 rows give 830. One
  // negative count makes the total unknown, and if no rowset matches, the current rowset's own
  // count is used.
  for (const RowsetRow& r : details.tableRowsets) {
    if (r.indexId != details.currentRowset.indexId) continue;
    if (r.rowCount < 0) return -1;
    total += r.rowCount;
    any = true;
  }
  return any ? total : details.currentRowset.rowCount;
}

// Checks run in order: a short read is missing; any page type a table holds gives no loss; an
// all-zero page is zeroed only when allocated; a type 0 page under its own number gives no loss;
// anything else is overwritten only when allocated.
std::optional<PageLoss> LossOfPage(ByteSpan raw, PageId id, bool allocated) {
  if (raw.size() < static_cast<size_t>(kPageHeaderSize)) return PageLoss::kMissing;
  const CPage_Header h = DecodePageHeader(raw.first(kPageHeaderSize), false);
  const int type = h.pageType;
  if (type == kDataPage || type == kIndexPage || type == kTextMixPage || type == kTextTreePage) return std::nullopt;
  if (std::all_of(raw.begin(), raw.end(), [](uint8_t b) { return b == 0; }))
    return allocated ? std::optional(PageLoss::kZeroed) : std::nullopt;
  // A page formatted but never given records carries its own page id.
  if (type == 0 && h.thisPage.page == id.page) return std::nullopt;
  if (!allocated) return std::nullopt;
  return PageLoss::kOverwritten;
}

TableAccount CountTable(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details,
                        const TableLayout& layout, const ReadContext& read, bool advanced,
                        const PageTallies* tallies) {
  TableAccount account;
  account.name = details.currentObject.name;
  account.expectedRows = ExpectedRows(catalog, details);
  DamageCounters damage;
  // Damage is reported into local counters, so the caller's damage record is left untouched and
  // rejected or misfit counts can be read back at the end.
  ReadContext quiet = read;
  quiet.damage = &damage;
  quiet.placeholders = true;
  TableLayout settled = layout;
  // ListAndSettle may change the layout, so the layout fields below are taken from `settled`, not
  // `layout`.
  TablePages list = ListAndSettle(reader, catalog, details, quiet, settled, advanced);
  account.layoutSource = settled.source;
  account.unnamedColumns = settled.unnamedColumns;
  account.layoutIncomplete = settled.Incomplete();
  const RecordShape* shape = settled.shape.known ? &settled.shape : nullptr;
  RowDecodeContext context{settled.columns, shape, 0};
  quiet.columns = &context;
  account.mapsSound = list.mapsSound;
  account.pages = static_cast<int64_t>(list.pages.size());
  // min keeps the subtraction from wrapping if `mapped` exceeds the list; 12 pages with 10 mapped
  // gives 2.
  account.pagesOutsideMaps = static_cast<int64_t>(list.pages.size() - std::min(list.mapped, list.pages.size()));
  for (PageId p : list.missing) account.lostPages.push_back({p, PageLoss::kMissing});

  const DecodeMode mode{!read.legacyCatalog && !details.tableRowsetColumns.empty() && settled.rowset, false};
  AllocationLookup allocation(reader, quiet);
  std::vector<TypedRow> rows;
  // A tally stands for the page's records as VisitRecordHeaders gives them
  // to the same enumeration settings.
  const bool tallied = tallies != nullptr && mode.rowset && tallies->showDeleted() == quiet.showDeleted &&
                       !(quiet.showAdvancedDeleted && quiet.showDeleted) && reader.ReadsScannedFile(quiet.source);
  uint64_t talliedRejected = 0, talliedMisfit = 0;
  // What one record of a tally entry becomes, said for all of them: it
  // depends on the record's header alone, which a table's pages share a
  // handful of, so it is worked out once for each.
  struct Verdict {
    bool row = false;
    bool deleted = false;
    uint64_t rejected = 0;
    uint64_t misfit = 0;
  };
  std::unordered_map<uint64_t, Verdict> verdicts;
  // The verdict is computed once per TallyEntryKey, with its own counters so that quiet's damage
  // is not charged. Later entries multiply it by their count: an entry of 40 records with one
  // misfit each adds 40 misfits.
  auto verdictOf = [&](const RecordTallyEntry& e, PageId id) -> const Verdict& {
    auto [it, added] = verdicts.try_emplace(TallyEntryKey(e));
    if (added) {
      const CPrimaryRecord r = TalliedRecord(e);
      DamageCounters counted;
      ReadContext one = quiet;
      one.damage = &counted;
      it->second.row = RecordBecomesRow(&r, id, 0, context, one);
      it->second.deleted = IsDeletedRecord(r);
      it->second.rejected = counted.Count(DamageReason::kRecordRejected);
      it->second.misfit = counted.Count(DamageReason::kRecordMisfit);
    }
    return it->second;
  };
  for (size_t k = 0; k < list.pages.size() && !read.StopRequested(); ++k) {
    const PageId id = list.pages[k];
    PageTallies::Tally tally;
    // Only pages of file 1 past page 0 are looked up; a page not found in the tallies falls
    // through to a real read.
    if (tallied && id.fileId == 1 && id.page > 0 && tallies->Find(static_cast<uint64_t>(id.page), tally)) {
      talliedRejected += tally.rejectedSlots;
      for (const RecordTallyEntry& e : tally.entries) {
        const Verdict& v = verdictOf(e, id);
        if (v.row) (v.deleted ? account.deletedRows : account.recoverableRows) += e.count;
        talliedRejected += v.rejected * e.count;
        talliedMisfit += v.misfit * e.count;
      }
      continue;
    }
    auto page = reader.ReadDataPage(quiet, id);
    // An unreadable page gives no rows, so it is reported and counted as missing.
    if (!page) {
      quiet.Report(DamageReason::kPageUnreadable, id.fileId, id.page);
      account.lostPages.push_back({id, PageLoss::kMissing});
      continue;
    }
    // Index, text, zeroed or foreign pages: an unknown allocation counts as allocated, so only a
    // page the PFS marks free escapes being called zeroed or overwritten.
    if (page->header.pageType != kDataPage) {
      BuildPrimaryRecordPage(*page, quiet);  // what its slots point at is reported as the export's read reports it
      if (auto loss = LossOfPage(page->bytes, id, allocation.Of(id) != PageAllocation::kFree))
        account.lostPages.push_back({id, *loss});
      continue;
    }
    // A page with failed checks still yields rows; it is only listed as damaged.
    if (page->faults != 0) account.damagedPages.push_back(id);
    // Most pages are counted from their records' headers, read in place:
    // building every record costs several times what reading the page does.
    const PageId at = page->position.page != 0 ? page->position : page->header.thisPage;
    auto take = [&](size_t i, const CPrimaryRecord* r) {
      if (RecordBecomesRow(r, at, i, context, quiet)) (IsDeletedRecord(*r) ? account.deletedRows : account.recoverableRows) += 1;
    };
    // When VisitRecordHeaders cannot read the headers in place, the page is built and counted the
    // slower way below.
    if (mode.rowset && VisitRecordHeaders(*page, quiet, take)) continue;
    BuildPrimaryRecordPage(*page, quiet);
    if (!mode.rowset) {
      // The positional decoder may drop a record's row: count what it keeps.
      DecodePageCells(*page, context, reader, quiet, mode, rows);
      for (const TypedRow& row : rows) (row.deleted ? account.deletedRows : account.recoverableRows) += 1;
      continue;
    }
    const size_t n = PageRecordCount(*page);
    for (size_t i = 0; i < n; ++i) take(i, RecordAt(*page, i));
  }
  // Adds the records rejected or misfit on pages that were read to those charged through tallies.
  account.recordsRejected = static_cast<int64_t>(damage.Count(DamageReason::kRecordRejected) + talliedRejected);
  account.recordsMisfit = static_cast<int64_t>(damage.Count(DamageReason::kRecordMisfit) + talliedMisfit);
  return account;
}

}  // namespace pagewright
