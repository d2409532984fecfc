/*
 * Feeds arbitrary bytes through page building, record sampling and layout inference, then checks
 * any layout that comes back. The input is cut into pages. Each page is built with deleted records
 * shown, and every record that SampleOf accepts joins one sample shared by all pages. InferLayout
 * gets that sample and a probe lambda that answers large-value pointers with slices of the input.
 * The report counts sampled records, says whether a layout came back, and records its violations
 * and the sampled records that fit its shape. LayoutSeeds gives two builder-made pages as starting
 * inputs.
 */
#include "harness/layout_harness.h"

#include <algorithm>
#include <set>

#include "records/record_enumeration.h"
#include "support/builder/page_builder.h"
#include "support/builder/row_encoder.h"
#include "tabledata/layout_inference.h"

namespace pagewright::fuzz {

namespace {

// Input past this many pages is ignored, which keeps each run bounded.
constexpr size_t kMaxPages = 4;

}  // namespace

LayoutHarnessReport RunLayoutHarness(std::span<const uint8_t> input) {
  LayoutHarnessReport report;
  ReadContext read;
  read.showDeleted = true;
  std::vector<SampledRecord> sample;
  // With 8 KB pages, a 20000-byte input gives pages at 0, 8192 and 16384, the last one 3616 bytes
  // long before padding.
  for (size_t at = 0; at < input.size() && at / kPageSize < kMaxPages; at += kPageSize) {
    std::vector<uint8_t> bytes(input.begin() + static_cast<std::ptrdiff_t>(at),
                               input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + kPageSize)));
    // Zero-padding gives a short final slice the full page size the page builder expects.
    bytes.resize(kPageSize, 0);
    CDataPage page(std::move(bytes), nullptr);
    BuildPrimaryRecordPage(page, read);
    for (size_t i = 0; i < page.records.size(); ++i)
      if (const CPrimaryRecord* r = RecordAt(page, i))
        if (auto s = SampleOf(*r)) sample.push_back(std::move(*s));
  }
  report.records = sample.size();
  // The probe turns a pointer's first two bytes into a slice of the input. For a 1000-byte input,
  // with pointer bytes 10 and 3, the slice starts at 10*131 % 1000 = 310 and runs 48 bytes.
  // Pointers shorter than two bytes, or an empty input, give no value.
  auto probe = [&](ByteSpan pointer) -> std::optional<std::vector<uint8_t>> {
    if (pointer.size() < 2 || input.empty()) return std::nullopt;
    // The modulo keeps from below input.size(), so the subtraction in the length cannot underflow.
    const size_t from = (static_cast<size_t>(pointer[0]) * 131) % input.size();
    const size_t length = std::min<size_t>(pointer[1] * 16u, input.size() - from);
    return std::vector<uint8_t>(input.begin() + static_cast<std::ptrdiff_t>(from),
                                input.begin() + static_cast<std::ptrdiff_t>(from + length));
  };
  std::optional<TableLayout> layout = InferLayout(sample, InferenceSettings{}, probe);
  if (!layout) return report;
  report.inferred = true;
  report.columns = layout->columns.size();
  Violations& v = report.violations;
  if (!layout->shape.known) v.Add("inferred layout without a shape");
  if (static_cast<int32_t>(layout->columns.size()) != layout->shape.physicalColumns)
    v.Add("columns and physical columns differ");
  if (!(layout->confidence >= 0.0 && layout->confidence <= 1.0)) v.Add("confidence outside 0..1");
  v.CheckUtf8(layout->detail, "detail");
  int32_t widest = 0;
  // Fixed offsets are taken to start at 4, as the check below shows. The fixed part of the widest
  // sampled record therefore ends at its length plus 4.
  for (const SampledRecord& r : sample) widest = std::max(widest, static_cast<int32_t>(r.fixed.size()) + 4);
  std::set<int32_t> positions;
  for (const ColumnDescriptor& c : layout->columns) {
    v.CheckUtf8(c.name, "column name");
    if (c.name.empty()) v.Add("column without a name");
    // insert returns false for a nullBit already seen, so every repeat is reported.
    if (!positions.insert(c.nullBit).second) v.Add("two columns at one position");
    if (c.nullBit < 1 || c.nullBit > layout->shape.physicalColumns) v.Add("position outside 1..N");
    // A negative leafOffset marks a column that is not fixed, so it is not checked.
    if (c.leafOffset >= 0 && (c.leafOffset < 4 || c.leafOffset >= widest)) v.Add("fixed column outside the fixed part");
  }
  for (const SampledRecord& r : sample) {
    const int32_t k = r.columnCount;
    // A record counts as fitting only if its column count lies in 1..physicalColumns and its fixed
    // part ends where the shape puts the end for that count.
    if (k >= 1 && k <= layout->shape.physicalColumns && static_cast<int32_t>(r.fixed.size()) + 4 == layout->shape.FixedEndFor(k))
      ++report.recordsFitting;
  }
  return report;
}

std::vector<SeedInput> LayoutSeeds() {
  using namespace build;
  std::vector<SeedInput> out;
  // The builder stops taking rows once its free offset reaches 7600, so a large row count cannot
  // overrun the page. row(i) gives the values of row i.
  auto page = [](const std::vector<ColumnSpec>& columns, int rows, auto row) {
    PageBuilder b(1, 100);
    for (int i = 0; i < rows && b.freeOffset() < 7600; ++i) b.AddRecord(EncodeRow(columns, row(i)));
    return b.Bytes();
  };
  out.push_back({"orders", page({IntColumn("Id", false), NcharColumn("Customer", 5), DatetimeColumn("Ordered"),
                                 MoneyColumn("Freight"), NvarcharColumn("ShipName", 40)},
                                60, [](int i) {
                                  // ShipName is null on every fourth row (i % 4 == 0), so the
                                  // nullable variable column appears both filled and null.
                                  return std::vector<Value>{IntValue(i), UnicodeValue(u"ALFKI"),
                                                            DatetimeValue(35000 + i, 0), MoneyValue(i * 1200),
                                                            i % 4 ? UnicodeValue(u"Vins") : Null()};
                                })});
  out.push_back({"bits_and_floats", page({BitColumn("A"), BitColumn("B"), FloatColumn("Ratio"), VarcharColumn("Note", 20)},
                                         80, [](int i) {
                                           // A is true on even rows and B on every third row,
                                           // giving mixed bit patterns. Ratio steps by 0.25.
                                           return std::vector<Value>{BitValue(i % 2 == 0), BitValue(i % 3 == 0),
                                                                     FloatValue(i / 4.0), TextValue("n" + std::to_string(i))};
                                         })});
  return out;
}

}  // namespace pagewright::fuzz
