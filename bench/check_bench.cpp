// `pagewright check` against a plain sequential read of the same file.
//
//   bench_check [SIZE_MIB] [FOLDER] [RUNS] [keep] [lost-catalog]
//
// Writes a generated database file of about SIZE_MIB (default 1024) into
// FOLDER (default: the system temporary folder; made when missing), once:
// the file is kept there unless "keep" is absent, and found again by its
// name. Then it runs, RUNS times (5), `cat FILE > /dev/null` and
// `pagewright check FILE > /dev/null` one after the other with the page
// cache warm, and prints each pair's times and their ratio, and the median
// ratio.
//
// The file (default): a database whose catalog names eight tables (four
// clustered on Id, four heaps) that fill it (Id int, N bigint, Day date, Name varchar(60), Note
// nvarchar(30) NULL; about 155 rows per page, 20.3M rows at 1 GiB), each with its IAM page, a PFS
// page every 8088 pages, and a checksum on every page: check verifies every
// page, counts every table's rows and looks for pages no table owns, as on
// a sound real file.
//
// "lost-catalog": pages of 500 allocation units no catalog entry names (40
// records of int, bigint and varchar each), so that check also infers a
// layout for each unit, as for a file whose catalog lost its tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"
#include "pagestore/page_check.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/builder/page_builder.h"
#include "support/builder/page_protection.h"
#include "support/builder/record_builder.h"
#include "support/builder/row_encoder.h"

using namespace pagewright;
using Clock = std::chrono::steady_clock;

namespace {

void StampChecksum(std::vector<uint8_t>& page) {
  const uint16_t flags = static_cast<uint16_t>((page[4] | (page[5] << 8)) | kFlagChecksum);
  page[4] = static_cast<uint8_t>(flags);
  page[5] = static_cast<uint8_t>(flags >> 8);
  const uint32_t checksum = ComputePageChecksum(page);
  for (int i = 0; i < 4; ++i) page[kChecksumOffset + i] = static_cast<uint8_t>(checksum >> (8 * i));
}

// Marks the pages of its interval allocated, those past the file's end not.
std::vector<uint8_t> PfsPage(uint64_t position, uint64_t pages) {
  build::Bytes record(4 + kPfsInterval, 0);
  const uint64_t base = position == 1 ? 0 : position;
  for (uint64_t p = base; p < base + kPfsInterval && p < pages; ++p) record[4 + p - base] = kPfsAllocated;
  record[2] = static_cast<uint8_t>((kPfsInterval + 4) & 0xFF);
  record[3] = static_cast<uint8_t>((kPfsInterval + 4) >> 8);
  build::PageBuilder pfs(kPfsPageType, static_cast<int32_t>(position));
  pfs.AddRecord(record);
  return pfs.Bytes();
}

std::vector<uint8_t> DataPage(uint64_t position) {
  build::PageBuilder page(1, static_cast<int32_t>(position));
  page.ObjectId(static_cast<int32_t>(1000 + position % 500));
  for (int r = 0; r < 40; ++r) {
    build::RecordBuilder record;
    record.FixedLE<int32_t>(static_cast<int32_t>(position * 40 + r)).FixedLE<int64_t>(r);
    record.Variable(build::Ascii("a value of moderate length, row " + std::to_string(r)));
    page.AddRecord(record.Build());
  }
  return page.Bytes();
}

void WriteLostCatalogDatabase(const std::filesystem::path& path, uint64_t pages) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint64_t p = 0; p < pages; ++p) {
    std::vector<uint8_t> bytes;
    if (p == 1 || (p % kPfsInterval == 0 && p != 0)) {
      bytes = PfsPage(p, pages);
    } else if (p == 9) {
      bytes = build::BootPageBytes({});
    } else if (p < 16 || p % 211 == 0) {
      build::PageBuilder system(1, static_cast<int32_t>(p));
      system.ObjectId(p < 16 ? 99 : 34);
      bytes = system.Bytes();
    } else {
      bytes = DataPage(p);
    }
    StampChecksum(bytes);
    out.write(reinterpret_cast<const char*>(bytes.data()), kPageSize);
  }
}

constexpr int kTables = 8;
constexpr uint32_t kCatalogRoom = 256;

std::vector<build::ColumnSpec> Columns() {
  return {build::IntColumn("Id", false), build::BigintColumn("N"), build::DateColumn("Day"),
          build::VarcharColumn("Name", 60), build::NvarcharColumn("Note", 30)};
}

std::vector<build::Value> Row(int64_t i) {
  return {build::IntValue(static_cast<int32_t>(i)), build::BigintValue(i * 7919),
          build::DateValue(730000 + static_cast<int32_t>(i % 3650)),
          build::TextValue("customer " + std::to_string(i % 100000)),
          i % 3 == 0 ? build::Null()
                     : build::UnicodeValue(u"note " + std::u16string(1, u'a' + static_cast<char16_t>(i % 26)))};
}

// Pages of records up to the end of the record area, `pages` of them.
std::vector<build::PageBuilder> TablePages(const build::TableDef& t, uint64_t pages, int64_t firstRow) {
  std::vector<build::PageBuilder> out;
  out.emplace_back(1, 0);
  for (int64_t i = firstRow;; ++i) {
    const build::Bytes r = build::EncodeRow(t.columns, Row(i));
    const build::PageBuilder& last = out.back();
    if (last.freeOffset() + static_cast<int>(r.size()) + 2 * (last.slotCount() + 1) > 8096) {
      if (out.size() == pages) break;
      out.emplace_back(1, 0);
    }
    out.back().AddRecord(r);
  }
  return out;
}

void WriteTablesDatabase(const std::filesystem::path& path, uint64_t pages) {
  build::CatalogBuilder b;
  // Each table's share, less room for the catalog, IAM and PFS pages.
  const uint64_t perTable = (pages - std::min<uint64_t>(pages, 400)) / kTables;
  for (int t = 0; t < kTables; ++t) {
    build::TableDef def;
    def.name = "Table" + std::to_string(t + 1);
    def.columns = Columns();
    // Half are clustered on Id (their leaf pages linked in a chain), half heaps.
    if (t % 2 == 0) {
      def.clustered = true;
      def.primaryKey = {0};
    }
    auto pagesOf = std::make_shared<std::vector<build::PageBuilder>>(
        TablePages(def, std::max<uint64_t>(perTable, 1), static_cast<int64_t>(t) * 100000000));
    def.rowCount = 0;
    for (const build::PageBuilder& page : *pagesOf) def.rowCount += page.slotCount();
    def.dataPages = [pagesOf, t](const build::TableDef&, build::DatabaseBuilder& db) {
      // Room at the front for the catalog's pages, which the builder writes
      // after the tables': a real file has them in its first extents.
      if (t == 0) db.EnsurePages(kCatalogRoom);
      return std::move(*pagesOf);
    };
    b.AddTable(def);
  }
  build::DatabaseBuilder db = b.Build();
  build::WritePfsPage(db);
  build::StampChecksums(db);
  db.WriteTo(path);
}

double Seconds(const std::string& command) {
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) == -1) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool keep = std::find(args.begin(), args.end(), "keep") != args.end();
  const bool lostCatalog = std::find(args.begin(), args.end(), "lost-catalog") != args.end();
  std::erase_if(args, [](const std::string& a) { return a == "keep" || a == "lost-catalog"; });
  const uint64_t mib = !args.empty() ? std::strtoull(args[0].c_str(), nullptr, 10) : 1024;
  const std::filesystem::path folder =
      args.size() > 1 ? std::filesystem::path(args[1]) : std::filesystem::temp_directory_path();
  const int runs = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 5;
  std::filesystem::create_directories(folder);
  const std::filesystem::path path =
      folder / ("pagewright_bench_check_" + std::string(lostCatalog ? "lost_catalog_" : "tables_") +
                std::to_string(mib) + ".mdf");
  const std::filesystem::path pagewright = ExecutableFolder() / "pagewright";
  const uint64_t pages = std::max<uint64_t>(mib * 1024 * 1024 / kPageSize, 64);
  if (!std::filesystem::exists(path)) {
    std::printf("writing about %llu MiB (%llu pages) to %s\n", static_cast<unsigned long long>(mib),
                static_cast<unsigned long long>(pages), path.string().c_str());
    const bool written = bench::EnsureFileWritten(path, [&](const std::string& part) {
      if (lostCatalog) WriteLostCatalogDatabase(part, pages);
      else WriteTablesDatabase(part, pages);
    });
    if (!written) return 1;
  }
  const std::string file = "'" + path.string() + "'";
  const std::string cat = "cat " + file + " > /dev/null";
  const std::string check = "'" + pagewright.string() + "' check " + file + " > /dev/null";
  Seconds(cat);  // warm the page cache
  std::vector<double> ratios;
  for (int run = 1; run <= runs; ++run) {
    const double plain = Seconds(cat);
    const double checked = Seconds(check);
    ratios.push_back(checked / plain);
    std::printf("run %d: cat %.3f s | check %.3f s | ratio %.2f\n", run, plain, checked, checked / plain);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median ratio check / cat: %.2f (target: at most 2)\n", ratios[ratios.size() / 2]);
  if (keep) {
    std::printf("kept %s\n", path.string().c_str());
  } else {
    std::filesystem::remove(path);
  }
  return 0;
}
