// The records' headers read in place (VisitRecordHeaders, what the damage
// account counts rows from) against the records the full build makes, on
// every data page of the real files and on damaged copies of each: the same
// slots, kinds, ghost and invalid marks, column counts, fixed lengths and
// variable counts, and the same damage reported.
#include <gtest/gtest.h>

#include <random>

#include "records/record_enumeration.h"
#include "state/damage.h"
#include "support/builder/database_builder.h"
#include "support/corpus.h"

namespace pagewright {
namespace {

struct Header {
  bool present = false, invalid = false, ghost = false, variable = false;
  int32_t kind = -1;
  int16_t columns = 0, fixedLength = 0, variableCount = 0;
  friend bool operator==(const Header&, const Header&) = default;
};

std::ostream& operator<<(std::ostream& out, const Header& h) {
  return out << "{kind " << h.kind << ", invalid " << h.invalid << ", ghost " << h.ghost << ", columns " << h.columns
             << ", fixed " << h.fixedLength << ", variable " << h.variableCount << "}";
}

Header HeaderOf(const CPrimaryRecord* r) {
  if (r == nullptr) return {};
  return Header{true, r->invalid, r->ghost, r->status.hasVariableColumns, r->status.kind,
                r->columnCount, r->fixedLength, r->variableCount};
}

TEST(RecordHeaderWalk, AgreesWithTheFullBuildOnRealAndDamagedPages) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  std::mt19937 random(23);
  size_t walked = 0, left = 0, disagreements = 0;
  for (const auto& f : testing::CorpusFiles()) {
    const std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
    for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
      if (bytes[at + 1] != kDataPage) continue;
      std::vector<uint8_t> original(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + kPageSize));
      for (int variant = 0; variant < 4; ++variant) {
        std::vector<uint8_t> damaged = original;
        // 1: bytes of the records; 2: the slot array; 3: anywhere after the header.
        for (int k = 0; variant > 0 && k < 6; ++k) {
          const size_t where = variant == 1 ? 96 + random() % 2000
                               : variant == 2 ? kPageSize - 1 - random() % 64
                                              : 96 + random() % (kPageSize - 96);
          damaged[where] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        for (bool showDeleted : {false, true}) {
          DamageCounters walkDamage, buildDamage;
          ReadContext walkRead, buildRead;
          walkRead.showDeleted = buildRead.showDeleted = showDeleted;
          walkRead.damage = &walkDamage;
          buildRead.damage = &buildDamage;
          CDataPage walkedPage(damaged, nullptr), builtPage(damaged, nullptr);
          std::vector<Header> fromWalk;
          if (!VisitRecordHeaders(walkedPage, walkRead, [&](size_t slot, const CPrimaryRecord* r) {
                EXPECT_EQ(slot, fromWalk.size());
                fromWalk.push_back(HeaderOf(r));
              })) {
            ++left;
            continue;
          }
          ++walked;
          BuildPrimaryRecordPage(builtPage, buildRead);
          std::vector<Header> fromBuild;
          for (size_t i = 0; i < builtPage.records.size(); ++i) fromBuild.push_back(HeaderOf(RecordAt(builtPage, i)));
          const bool same = fromWalk == fromBuild && walkDamage.Counts() == buildDamage.Counts();
          disagreements += same ? 0 : 1;
          EXPECT_EQ(fromWalk, fromBuild) << f.file << " page " << at / kPageSize << " variant " << variant;
          EXPECT_EQ(walkDamage.Total(), buildDamage.Total()) << f.file << " page " << at / kPageSize;
          if (disagreements > 5) return;
        }
      }
    }
  }
  EXPECT_GT(walked, 4000u);
  EXPECT_GT(left, 0u) << "pages with forwarded records or compression take the full build";
}

}  // namespace
}  // namespace pagewright
