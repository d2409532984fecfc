/*
 * Identifies a database: its name, version text and collation, taken from its boot page or, when
 * that page is missing or unusable, from the backup set's description. ReadBootPage finds where
 * the boot page really lies by comparing a catalog page's stored id with its listed place. It
 * checks that page with BootPageProblem and PlausibleDatabaseName and then decodes it through
 * CBootPage. A boot page with a problem still gives a result carrying the problem text. A
 * collation the user named is resolved even then.
 */
#include "pagestore/boot_page.h"

#include "pagestore/database_reader.h"
#include "pagestore/page_check.h"
#include "pagestore/text_codec.h"

namespace pagewright {

// Known names start with a space and the unknown text does not, so callers can append the result
// directly after a number.
std::string VersionText(int versionNumber) {
  // 2019 went through 895 (CTP 2.0), 896, 897 and 902 before 904 (RTM); the
  // numbers between are upgrade steps a file can be left at.
  if (versionNumber >= 895 && versionNumber <= 904) return " SQL Server 2019";
  switch (versionNumber) {
    case 998: return " SQL Server 2025";
    case 957: return " SQL Server 2022";
    case 868:
    case 869: return " SQL Server 2017";
    case 852: return " SQL Server 2016";
    case 782: return " SQL Server 2014";
    case 706: return " SQL Server 2012";
    case 684: return " SQL Server 2012 CTP1";
    case 660:
    case 661: return " SQL Server 2008 R2";
    case 655: return " SQL Server 2008";
    case 612: return " SQL Server 2005 SP2+ with VarDecimal enabled";
    case 611: return " SQL Server 2005";
    case 539: return " SQL Server 2000";
    case 515: return " SQL Server 7.0";
    case 408: return " SQL Server 6.5";
    default: return "Unknown SQL Version";
  }
}

// Takes UTF-16 units up to the first zero unit or the field's end. It then trims trailing 0x0020
// and 0x2020 units: "AB" followed by two 0x0020 units and a zero gives "AB".
std::string DecodeDatabaseName(ByteSpan page) {
  ByteSpan field = SubSpan(page, kBootNameOffset, 2 * kBootNameUnits);
  size_t units = 0;
  while (units < static_cast<size_t>(kBootNameUnits) && U16At(field, static_cast<int64_t>(2 * units)) != 0) ++units;
  while (units > 0) {
    uint16_t last = U16At(field, static_cast<int64_t>(2 * (units - 1)));
    if (last != 0x2020 && last != 0x0020) break;
    --units;
  }
  return Utf16LeToUtf8(field.first(2 * units));
}

// Accepts a name field only if every unit before the first zero is printable and paired where
// needed, and every unit after it is zero or padding. An all-zero or all-padding field fails.
bool PlausibleDatabaseName(ByteSpan page) {
  ByteSpan field = SubSpan(page, kBootNameOffset, 2 * kBootNameUnits);
  // SubSpan may return fewer bytes near the page's end, and a short field is refused.
  if (field.size() != static_cast<size_t>(2 * kBootNameUnits)) return false;
  size_t units = 0;
  bool ended = false;
  for (size_t i = 0; i < static_cast<size_t>(kBootNameUnits); ++i) {
    const uint16_t u = U16At(field, static_cast<int64_t>(2 * i));
    if (ended) {
      if (u != 0 && u != 0x2020 && u != 0x0020) return false;
      continue;
    }
    if (u == 0) {
      ended = true;
      continue;
    }
    const bool control = u < 0x20 || (u >= 0x7F && u < 0xA0);
    const bool privateUse = u >= 0xE000 && u <= 0xF8FF;
    const bool nonCharacter = u == 0xFFFE || u == 0xFFFF || (u >= 0xFDD0 && u <= 0xFDEF);
    if (control || privateUse || nonCharacter) return false;
    // The ++i consumes the low half, so a surrogate pair counts as one unit of the name.
    if (u >= 0xD800 && u <= 0xDBFF) {  // a high surrogate needs its low half
      const uint16_t next = i + 1 < static_cast<size_t>(kBootNameUnits) ? U16At(field, static_cast<int64_t>(2 * (i + 1))) : 0;
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
    if (u != 0x2020 && u != 0x0020) ++units;  // padding alone is no name
  }
  return units > 0;
}

// An empty result means the page is usable. Checks run in order: size, then the first integrity
// finding of the listed kinds, then page type, then name, so the text names the earliest failure.
std::string BootPageProblem(ByteSpan page, PageId expected) {
  if (page.size() < static_cast<size_t>(kPageSize)) return "the page cannot be read";
  // Only these fault kinds make the boot page unusable. Other findings from VerifyPage are passed
  // over.
  for (const PageFinding& f : VerifyPage(page, expected)) {
    if (f.fault == PageFault::kChecksum || f.fault == PageFault::kTornPage || f.fault == PageFault::kPageNumber ||
        f.fault == PageFault::kFileId || f.fault == PageFault::kPageType)
      return PageFaultText(f.fault);
  }
  if (U8At(page, 1) != kBootPageType) return "not a boot page (page type " + std::to_string(U8At(page, 1)) + ")";
  if (!PlausibleDatabaseName(page)) return "its name field holds no readable name";
  return {};
}

CBootPage::CBootPage(std::vector<uint8_t> pageBytes, const CollationChoice& choice)
    : PrimaryRecordPage(std::move(pageBytes), nullptr) {
  // Dropping the slot table makes the fields below come only from fixed offsets of the page.
  slotTable.reset();  // the boot record is read at fixed offsets
  ByteSpan p = page();
  BootIdentity& id = identity;
  id.versionNumber = U16At(p, kBootVersionOffset);
  id.versionText = VersionText(id.versionNumber);
  id.databaseName = DecodeDatabaseName(p);

  static const CollationTable kNone;
  const CollationTable& table = choice.table != nullptr ? *choice.table : kNone;
  const CollationEntry* found = nullptr;
  // Tries the 32-bit value first and, when the table does not know it, the low 16 bits at the same
  // offset.
  if (choice.autoDetect) {
    id.collationId = I32At(p, kBootCollationOffset);
    auto it = table.find(id.collationId);
    if (it == table.end()) {
      id.collationId = U16At(p, kBootCollationOffset);
      it = table.find(id.collationId);
    }
    if (it != table.end()) found = &it->second;
  } else {
    id.collationId = choice.manualKey;
    auto it = table.find(id.collationId);
    if (it != table.end()) found = &it->second;
  }
  // An unknown id is still stored in collationId, but collation and collationName are left at
  // their defaults.
  if (found != nullptr) {
    id.collation = DatabaseCollation{true, id.collationId, found->codePage};
    id.collationName = found->name;
  }
}

CBootPage::~CBootPage() = default;

namespace {
// A backup may hold no copy of the boot page (SQL Server rebuilds it on
// restore from the set's own description): the name and version come from
// that description; the collation stays unknown.
std::optional<BootIdentity> BackupIdentity(const DatabaseReader& reader) {
  // Yields nothing unless the reader reads a backup whose set description was found.
  const BackupPages* backup = reader.backup();
  if (backup == nullptr || !backup->set().sql.found) return std::nullopt;
  BootIdentity id;
  id.versionNumber = backup->set().sql.databaseVersion;
  id.versionText = VersionText(id.versionNumber);
  id.databaseName = backup->set().sql.databaseName;
  return id;
}
}  // namespace

std::optional<BootIdentity> ReadBootPage(DatabaseReader& reader, const ReadContext& context,
                                         const CollationChoice& choice) {
  const PageListEntry* first = nullptr;
  // Uses the first listed page of the first non-empty of these two lists. When both are empty,
  // shift stays 0.
  for (int32_t key : {7, 41}) {
    auto& list = reader.objectPageMap[key];
    if (!list.empty()) {
      first = &list.front();
      break;
    }
  }
  int64_t shift = 0;
  if (first != nullptr) {
    ReadContext old = context;
    old.source = PageSource::kOldFile;
    // shift is the stored page number minus the listed position. If the list says 20 and the
    // header says 24, shift is 4, and the boot page is read 4 positions before kBootPagePosition.
    if (auto header = reader.ReadPageHeader(old, first->id())) shift = int64_t{header->thisPage.page} - first->page;
  }
  int64_t position = kBootPagePosition - shift;
  // A shifted position outside the file falls back to the backup description, which may itself be
  // empty.
  if (position <= 0 || position >= static_cast<int64_t>(reader.oldPageCount)) return BackupIdentity(reader);
  ReadContext old = context;
  old.source = PageSource::kOldFile;
  const auto raw = reader.ReadFilePage(old, PageId{1, static_cast<int32_t>(position)});
  // A backup may hold no boot page (a stripe of it): its set names the
  // database.
  if (!raw) {
    if (auto named = BackupIdentity(reader)) return named;
  }
  // Verification expects the boot page's true id, not the shifted position it was read from.
  const std::string problem = raw ? BootPageProblem(ByteSpan(raw->data(), kPageSize), PageId{1, kBootPagePosition})
                                  : std::string("the page cannot be read");
  if (!problem.empty()) {
    BootIdentity unreadable;
    unreadable.bootPageProblem = problem;
    if (!choice.autoDetect) {  // a collation named by the user needs no boot page
      // The manual branch of CBootPage reads no page bytes for the collation, so a zeroed page is
      // enough to resolve the named collation.
      CBootPage named(std::vector<uint8_t>(kPageSize, 0), choice);
      unreadable.collationId = named.identity.collationId;
      unreadable.collation = named.identity.collation;
      unreadable.collationName = named.identity.collationName;
    }
    return unreadable;
  }
  auto page = reader.ReadCatalogPage(PageId{1, static_cast<int32_t>(position)});
  // A failed catalog read, after the raw page passed every check, falls back to the backup
  // description as well.
  if (!page) return BackupIdentity(reader);
  CBootPage boot(std::move(page->bytes), choice);
  return boot.identity;
}

}  // namespace pagewright
