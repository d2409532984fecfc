// A page's record tally, read in place as the file is mapped (alone, or in
// the walk that checks the page's records), must say what building the page
// and visiting its records' headers says: on every data page of the real
// files and on each after damage to its records, slot array or header, with
// deleted records hidden and shown.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "records/record_check.h"
#include "records/record_enumeration.h"
#include "records/record_tally.h"
#include "state/damage.h"
#include "support/builder/database_builder.h"
#include "support/corpus.h"

namespace pagewright {
namespace {

using Key = std::tuple<int, int, int, int, int, int>;  // kind bits, invalid, ghost, columns, fixed, variable

struct Visit {
  bool tallied = false;
  std::map<Key, uint32_t> records;
  uint64_t rejected = 0;
};

Key KeyOf(uint8_t status, bool invalid, bool ghost, int columns, int fixed, int variable) {
  // An invalid record becomes no row whatever its fields: only its kind counts.
  if (invalid) columns = fixed = variable = 0;
  return Key{status & 0x7F, invalid, ghost, columns, fixed, variable};
}

Visit ByBuildingThePage(const std::vector<uint8_t>& bytes, bool showDeleted) {
  Visit out;
  CDataPage page(bytes, nullptr);
  DamageCounters damage;
  ReadContext context;
  context.showDeleted = showDeleted;
  context.damage = &damage;
  out.tallied = VisitRecordHeaders(page, context, [&](size_t, const CPrimaryRecord* r) {
    if (r == nullptr) return;
    const RecordStatus& s = r->status;
    const uint8_t status = static_cast<uint8_t>((s.compressed ? 1 : 0) | (s.kind << 1) | (s.hasNullBitmap ? 0x10 : 0) |
                                                (s.hasVariableColumns ? 0x20 : 0) | (s.hasVersioning ? 0x40 : 0));
    ++out.records[KeyOf(status, r->invalid, r->ghost, r->columnCount, r->fixedLength, r->variableCount)];
  });
  out.rejected = damage.Count(DamageReason::kRecordRejected);
  if (!out.tallied) out.records.clear(), out.rejected = 0;
  return out;
}

// The tally as Take gives it, or as CheckAndTake gives it with the page's
// record check (the survey's way: no tally for a page with unparsable slots).
Visit ByTally(const std::vector<uint8_t>& bytes, bool showDeleted, bool checked, std::vector<int>* slots = nullptr) {
  Visit out;
  PageTallies tallies(showDeleted);
  if (checked) *slots = tallies.CheckAndTake(5, bytes, true);
  else tallies.Take(5, bytes);
  PageTallies::Tally t;
  out.tallied = tallies.Find(5, t);
  if (!out.tallied) return out;
  for (const RecordTallyEntry& e : t.entries)
    out.records[KeyOf(e.status, e.flags & kTallyInvalid, e.flags & kTallyGhost, e.columnCount, e.fixedLength,
                      e.variableCount)] += e.count;
  out.rejected = t.rejectedSlots;
  return out;
}

TEST(RecordTally, SaysWhatVisitingTheBuiltPageSaysOnRealAndDamagedPages) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  std::mt19937 random(19);
  size_t pages = 0, withRecords = 0, withRejected = 0, unparsable = 0, disagreements = 0;
  for (const auto& f : testing::CorpusFiles()) {
    const std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
    for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
      if (bytes[at + 1] != kDataPage) continue;
      std::vector<uint8_t> page(bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + kPageSize));
      for (int variant = 0; variant < 6; ++variant) {
        if (variant > 0) {
          // 1: bytes of the records; 2: the slot array; 3: the slot and
          // ghost counts; 4 and 5: several bytes anywhere after the header.
          const int flips = variant >= 4 ? 8 : 2;
          for (int k = 0; k < flips; ++k) {
            size_t where = variant == 1 ? 96 + random() % 2000
                           : variant == 2 ? kPageSize - 1 - random() % 64
                           : variant == 3 ? 22 + random() % 4
                                          : 96 + random() % (kPageSize - 96);
            page[where] ^= static_cast<uint8_t>(1u << (random() % 8));
          }
        }
        for (bool showDeleted : {false, true}) {
          ++pages;
          const Visit built = ByBuildingThePage(page, showDeleted);
          const Visit tally = ByTally(page, showDeleted, false);
          std::vector<int> slots;
          const Visit checked = ByTally(page, showDeleted, true, &slots);
          withRecords += !built.records.empty();
          withRejected += built.rejected > 0;
          unparsable += !slots.empty();
          // With unparsable slots the survey keeps no tally: the page is read.
          const Visit expected = slots.empty() ? built : Visit{};
          const bool same = built.tallied == tally.tallied && built.records == tally.records &&
                            built.rejected == tally.rejected && slots == UnparsableRecordSlots(page) &&
                            expected.tallied == checked.tallied && expected.records == checked.records &&
                            expected.rejected == checked.rejected;
          disagreements += !same;
          EXPECT_TRUE(same) << f.file << " page " << at / kPageSize << " variant " << variant << " deleted "
                            << showDeleted;
          if (disagreements > 5) return;
        }
      }
    }
  }
  EXPECT_GT(pages, 1000u);
  EXPECT_GT(withRecords, 1000u);
  EXPECT_GT(withRejected, 20u) << "the damage must reach the slot array";
  EXPECT_GT(unparsable, 50u) << "the damage must reach the records";
}

}  // namespace
}  // namespace pagewright
