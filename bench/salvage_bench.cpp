// Salvage of a file whose catalog is gone, against the mapping scan of it.
//
//   bench_salvage [SIZE_MIB] [FOLDER] [keep]
//
// Writes a database file of SIZE_MIB (default 1024) into FOLDER (default:
// the system temporary folder; removed at the end unless "keep" is given)
// that holds the data pages of 24 tables of a few column kinds each and no
// page of any system table but the boot page: every table must be
// salvaged. Then, three times: the open sequence (its mapping scan timed
// through its notifications) and the salvage of every unit (grouping by
// unit, layouts inferred from sampled records); prints both times and
// their ratio. The rows themselves are not read.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/export_run.h"
#include "pagestore/collation_table.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/builder/page_builder.h"
#include "support/builder/row_encoder.h"
#include "support/read_fixture.h"

using namespace pagewright;
using namespace pagewright::build;
using Clock = std::chrono::steady_clock;

namespace {

class TimingSink : public NotificationSink {
 public:
  void Notify(const Notification& n) override {
    if (n.id != NotificationId::kStatusText) return;
    if (n.text == open_text::kMapping && !started) {
      started = true;
      start = Clock::now();
    } else if (n.text == open_text::kMappingDone && started && !done) {
      done = true;
      end = Clock::now();
    }
  }
  bool started = false, done = false;
  Clock::time_point start, end;
};

// The columns of table `t`: an int key, then a mix that varies by table.
std::vector<ColumnSpec> ColumnsOf(int t) {
  std::vector<ColumnSpec> c = {IntColumn("Id", false)};
  if (t % 2 == 0) c.push_back(NvarcharColumn("Name", 40));
  if (t % 3 == 0) c.push_back(MoneyColumn("Amount"));
  c.push_back(DatetimeColumn("Stamp"));
  if (t % 4 == 1) c.push_back(VarcharColumn("Code", 12));
  if (t % 5 == 2) c.push_back(FloatColumn("Ratio"));
  return c;
}

std::vector<Value> RowOf(int t, int64_t i) {
  std::vector<Value> v = {IntValue(static_cast<int32_t>(i))};
  if (t % 2 == 0) v.push_back(i % 9 == 0 ? Null() : UnicodeValue(u"name " + std::u16string(1, u'a' + i % 26)));
  if (t % 3 == 0) v.push_back(MoneyValue((i % 10000) * 100));
  v.push_back(DatetimeValue(38000 + static_cast<int32_t>(i % 3000), static_cast<int32_t>(i % 86400) * 300));
  if (t % 4 == 1) v.push_back(TextValue("C" + std::to_string(i % 777)));
  if (t % 5 == 2) v.push_back(FloatValue(static_cast<double>(i % 1000) / 8));
  return v;
}

void WriteDatabase(const std::filesystem::path& path, uint64_t pages) {
  constexpr int kTables = 24;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<int64_t> nextRow(kTables, 1);
  std::vector<std::vector<ColumnSpec>> columns;
  for (int t = 0; t < kTables; ++t) columns.push_back(ColumnsOf(t));
  for (uint64_t p = 0; p < pages; ++p) {
    std::vector<uint8_t> bytes;
    if (p == 9) {
      bytes = BootPageBytes({});
    } else if (p < 16) {
      bytes = PageBuilder(0, static_cast<int32_t>(p)).Bytes();
    } else {
      const int t = static_cast<int>((p / 8) % kTables);  // extents of eight pages each
      PageBuilder page(1, static_cast<int32_t>(p));
      page.ObjectId(2000 + t);
      page.IndexId(256);
      while (page.freeOffset() < 7800) page.AddRecord(EncodeRow(columns[static_cast<size_t>(t)], RowOf(t, nextRow[static_cast<size_t>(t)]++)));
      bytes = page.Bytes();
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), kPageSize);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const std::filesystem::path path = folder / "pagewright_bench_salvage.mdf";
  const uint64_t pages = mib * 1024 * 1024 / kPageSize;
  std::printf("writing %llu MiB (%llu pages) to %s\n", static_cast<unsigned long long>(mib),
              static_cast<unsigned long long>(pages), path.string().c_str());
  WriteDatabase(path, pages);
  for (int round = 1; round <= 3; ++round) {
    AppState state;
    state.collations = LoadCollationTable(ExecutableFolder());
    TimingSink sink;
    auto reader = OpenForTest(state, path.string(), path.string(), &sink);
    auto catalog = BuildCatalog(state, *reader);
    const double mapping = std::chrono::duration<double>(sink.end - sink.start).count();
    ReadContext read = state.MakeReadContext();
    read.source = PageSource::kNewFile;
    const auto t0 = Clock::now();
    SalvagedDatabase salvage = SalvageDatabase(*reader, read, *catalog, &state.collations, SalvageRequest{});
    const double salvaging = std::chrono::duration<double>(Clock::now() - t0).count();
    size_t salvagedPages = 0;
    for (const auto& t : salvage.tables) salvagedPages += t->pages.size();
    std::printf("round %d: mapping scan %.3f s | salvage %.3f s (%.2f times the scan) | %zu tables, %zu pages\n",
                round, mapping, salvaging, salvaging / mapping, salvage.tables.size(), salvagedPages);
  }
  if (argc > 3 && std::string(argv[3]) == "keep") {
    std::printf("kept %s\n", path.string().c_str());
  } else {
    std::filesystem::remove(path);
  }
  return 0;
}
