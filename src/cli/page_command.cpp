// pagewright page MDF FILE:PAGE [--hex]: one page as the format code sees
// it: the header fields by name with the page's protection and checks, the
// slot array, every record decoded (kind, fixed part, null bitmap, variable
// values) and, when the page belongs to a known table, its rows' values.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/database_check.h"
#include "catalog/object_details.h"
#include "app/app_state.h"
#include "cli/commands.h"
#include "pagestore/collation_table.h"
#include "pagestore/page_check.h"
#include "records/record_enumeration.h"
#include "records/value_format.h"
#include "tabledata/row_decoder.h"

namespace pagewright::cli {

namespace {

// Record status kinds 0 through 7 index the names in order. Any value outside that range prints
// "unknown".
const char* KindName(int32_t kind) {
  static const char* const names[] = {"primary",   "forwarded",   "forwarding stub", "index",
                                      "blob fragment", "ghost index", "ghost data",  "ghost version"};
  return kind >= 0 && kind < 8 ? names[kind] : "unknown";
}

// Parses FILE:PAGE, for example "1:200" into file 1 and page 200.
bool ParsePageId(const std::string& text, PageId& out) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  long file = std::strtol(text.c_str(), &end, 10);
  // The file number must end exactly at the first colon, so "1x:200" is rejected here. ":200"
  // passes this test but then fails the file < 1 check.
  if (end != text.c_str() + colon) return false;
  long page = std::strtol(text.c_str() + colon + 1, &end, 10);
  // Trailing text after the page, such as "1:200x", is rejected. The ranges keep both numbers
  // inside the int16_t and int32_t of PageId.
  if (*end != '\0' || file < 1 || file > 32767 || page < 0 || page > INT32_MAX) return false;
  out = PageId{static_cast<int16_t>(file), static_cast<int32_t>(page)};
  return true;
}

// Prints one line per header field in a fixed order, with the log sequence number and transaction
// id as texts.
void PrintHeader(const CPage_Header& h) {
  std::printf("header version: %u\n", h.headerVersion);
  std::printf("page type: %u\n", h.pageType);
  std::printf("type flag bits: 0x%02x\n", h.typeFlagBits);
  std::printf("level: %u\n", h.level);
  std::printf("flag bits: 0x%04x\n", h.flagBits);
  std::printf("index id: %u\n", h.indexId);
  std::printf("previous page: %s\n", h.previousPage.ToString().c_str());
  std::printf("minimum record length: %u\n", h.minimumRecordLength);
  std::printf("next page: %s\n", h.nextPage.ToString().c_str());
  std::printf("slot count: %d\n", h.slotCount);
  std::printf("object id: %d\n", h.objectId);
  std::printf("free byte count: %d\n", h.freeByteCount);
  std::printf("free data offset: %u\n", h.freeDataOffset);
  std::printf("this page: %s\n", h.thisPage.ToString().c_str());
  std::printf("reserved count: %u\n", h.reservedCount);
  std::printf("log sequence number: %s\n", h.logSequenceNumber.c_str());
  std::printf("transaction reserved count: %u\n", h.transactionReservedCount);
  std::printf("transaction id: %s\n", h.transactionId.c_str());
  std::printf("ghost record count: %d\n", h.ghostRecordCount);
  std::printf("torn bits: 0x%08x\n", h.tornBits);
}

// Prints the protection the page itself declares, then every structural finding from VerifyPage on
// its own line. "header sound" is printed only when there are no findings.
void PrintProtection(ByteSpan raw, PageId id) {
  switch (ProtectionOf(raw)) {
    case PageProtection::kChecksum: {
      // The checksum stored at kChecksumOffset is compared with one computed over the raw bytes.
      // Equal values print "verifies" and anything else prints "mismatch".
      uint32_t stored = U32At(raw, kChecksumOffset), computed = ComputePageChecksum(raw);
      std::printf("protection: checksum 0x%08x, computed 0x%08x (%s)\n", stored, computed,
                  stored == computed ? "verifies" : "mismatch");
      break;
    }
    case PageProtection::kTornBits:
      std::printf("protection: torn-page bits (%s)\n", TornBitsIntact(raw) ? "intact" : "torn");
      break;
    case PageProtection::kNone: std::printf("protection: none\n"); break;
  }
  auto findings = VerifyPage(raw, id);
  if (findings.empty()) std::printf("checks: header sound\n");
  for (const auto& f : findings) std::printf("checks: %s%s%s\n", PageFaultText(f.fault), f.detail.empty() ? "" : ": ", f.detail.c_str());
}

// Prints the kind with its flags, the fixed part in hex, the null bitmap, and every variable and
// sparse value with its byte length.
void PrintRecord(size_t slot, const CPrimaryRecord& r) {
  std::printf("record %zu: %s%s%s%s\n", slot, KindName(r.status.kind), r.status.compressed ? ", compressed" : "",
              r.invalid ? ", invalid" : "", r.returnedThroughStub ? ", returned through its stub" : "");
  std::printf("  columns: %d\n", r.columnCount);
  // A forwarded record whose target could not be read carries kUnreadableForward as its fixed
  // length. The remaining lines are still printed.
  if (r.fixedLength == kUnreadableForward) std::printf("  forwarded record unreadable\n");
  std::printf("  fixed part (%d bytes): %s\n", static_cast<int>(r.FixedData().size()), FormatHex(r.FixedData()).c_str());
  ByteSpan bitmap = r.NullBitmap();
  if (!bitmap.empty()) {
    std::string bits;
    // One character per column, stopping at the column count or at the bitmap's bit count,
    // whichever comes first. For example, 10 columns with a 2-byte bitmap print 10 characters, and
    // 20 columns with a 2-byte bitmap print 16.
    for (int k = 0; k < r.columnCount && k < static_cast<int>(bitmap.size() * 8); ++k) bits += r.NullBit(k) ? '1' : '0';
    std::printf("  null bitmap: %s\n", bits.c_str());
  }
  for (size_t k = 0; k < r.values.size(); ++k) {
    const ValueItem& v = r.values[k];
    std::printf("  variable %zu%s (%d bytes): %s\n", k, v.complex ? ", complex" : "",
                static_cast<int>(r.Bytes(v).size()), FormatHex(r.Bytes(v)).c_str());
  }
  for (const ValueItem& v : r.sparse)
    std::printf("  sparse column %d (%d bytes): %s\n", v.id, static_cast<int>(r.Bytes(v).size()), FormatHex(r.Bytes(v)).c_str());
}

// Prints 16 bytes per line after a four-digit hex offset. The last line is shorter when the size
// is not a multiple of 16.
void PrintHex(ByteSpan raw) {
  for (size_t at = 0; at < raw.size(); at += 16) {
    std::printf("%04zx:", at);
    for (size_t k = 0; k < 16 && at + k < raw.size(); ++k) std::printf(" %02x", raw[at + k]);
    std::printf("\n");
  }
}

}  // namespace

int RunPage(const Arguments& args) {
  // Misuse returns 1.
  if (args.operands.size() != 2) return Misuse(args, "needs a database file and a page FILE:PAGE");
  const std::string& file = args.operands[0];
  const bool hex = args.Has("--hex");
  PageId id;
  if (!ParsePageId(args.operands[1], id)) return Misuse(args, "'" + args.operands[1] + "' is not a page FILE:PAGE (1:200)");
  InspectedDatabase db;
  const std::optional<BackupChoice> backup = BackupChoiceOf(args);
  // Both BackupChoiceOf and OpenForInspection have already reported their own failures on stderr.
  if (!backup || !OpenForInspection(file, db, *backup)) return 1;
  AppState& state = db.state;
  const std::unique_ptr<DatabaseReader>& reader = db.reader;
  const std::unique_ptr<DatabaseCatalog>& catalog = db.catalog;
  auto raw = reader->ReadFilePage(ReadContext(), id);
  // A failed read and a page number beyond that file's page count both count as "not in the file".
  if (!raw || static_cast<uint64_t>(id.page) >= reader->PageCountOf(id.fileId)) {
    std::fprintf(stderr, "pagewright page: %s: page %d:%d is not in the file\n", file.c_str(), id.fileId, id.page);
    return 1;
  }
  // The span covers exactly kPageSize bytes of the page just read.
  const ByteSpan rawSpan(raw->data(), kPageSize);
  std::printf("page %d:%d\n", id.fileId, id.page);
  PrintProtection(rawSpan, id);

  // This is set before BuildPrimaryRecordPage so that ghost records are built and listed rather
  // than dropped.
  state.showDeleted = true;  // ghost records are shown as what they are
  CDataPage page(*raw, reader.get());
  BuildPrimaryRecordPage(page, state.MakeReadContext());
  // The header's log sequence number and transaction id as texts, which
  // reading pages leaves out.
  CPage_Header shown = page.header;
  // The flag asks for the text fields. Only those two fields are taken from this decode, and the
  // rest come from page.header.
  const CPage_Header texts = DecodePageHeader(page.page(), true);
  shown.logSequenceNumber = texts.logSequenceNumber;
  shown.transactionId = texts.transactionId;
  PrintHeader(shown);
  // The owner is looked up from the header's object id and index id. The catalog may be null here
  // when the open did not succeed.
  const DamagedObject owner = ObjectOfPageHeader(catalog.get(), state.legacyCatalogMode, page.header.objectId,
                                                 page.header.indexId);
  std::printf("object: %s (%s)\n", owner.name.c_str(), owner.kind.c_str());
  // The page may have no slot table, and then no slot lines are printed.
  if (page.slotTable) {
    for (size_t j = 0; j < page.slotTable->size(); ++j) std::printf("slot %zu: offset %u\n", j, (*page.slotTable)[j]);
  }
  for (size_t i = 0; i < page.records.size(); ++i) {
    // A slot without a record prints "none", so record numbers stay aligned with slot positions.
    const CPrimaryRecord* r = RecordAt(page, i);
    if (r == nullptr) {
      std::printf("record %zu: none\n", i);
      continue;
    }
    PrintRecord(i, *r);
  }
  // Rows are decoded only with a catalog, for a page owned by a table, on a data page.
  if (catalog && owner.kind == "table" && page.header.pageType == kDataPage) {
    LoadedDetails loaded = LoadObjectDetails(*catalog, owner.name, "U ", {});
    const auto& columns = loaded.descriptors;
    RowDecodeContext context{columns};
    ReadContext read = state.MakeReadContext();
    read.columns = &context;
    // A second page is built with read.columns set, so its records follow the table's column
    // layout. The first page was built without any columns.
    CDataPage decoded(*raw, reader.get());
    BuildPrimaryRecordPage(decoded, read);
    // The first DecodeMode flag is true only outside legacy catalog mode and when the table's
    // rowset columns are known.
    DecodeMode mode{!state.legacyCatalogMode && !loaded.details.tableRowsetColumns.empty(), false};
    auto rows = DecodePage(decoded, context, *reader, read, mode);
    for (size_t r = 0; r < rows.size(); ++r) {
      std::printf("row %zu:", r);
      // Pairs are printed up to the shorter of the row and the column list.
      for (size_t c = 0; c < rows[r].size() && c < columns.size(); ++c)
        std::printf(" %s=%s", columns[c].name.c_str(), rows[r][c].c_str());
      std::printf("\n");
    }
  }
  // The hex dump comes last, after all decoded output.
  if (hex) PrintHex(rawSpan);
  // The exit status is 0 whatever the protection and checks found. Those results appear only in
  // the output.
  return 0;
}

}  // namespace pagewright::cli
