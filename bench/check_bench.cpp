// `pagewright check` against a plain sequential read of the same file.
//
//   bench_check [SIZE_MIB] [FOLDER] [RUNS] [keep]
//
// Writes a generated database file of SIZE_MIB (default 1024) into FOLDER
// (default: the system temporary folder): every page carries a checksum, a
// PFS page every 8088 pages marks them all allocated, and the data pages
// hold 40 records each, so that check verifies every checksum and parses
// every record as it would on a real file. Then it runs, RUNS times (5),
// `cat FILE > /dev/null` and `pagewright check FILE > /dev/null` one after
// the other with the page cache warm, and prints each pair's times and
// their ratio, and the median ratio. The file is removed unless "keep".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"
#include "pagestore/page_check.h"
#include "support/builder/database_builder.h"
#include "support/builder/page_builder.h"
#include "support/builder/page_protection.h"
#include "support/builder/record_builder.h"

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

void WriteDatabase(const std::filesystem::path& path, uint64_t pages) {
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

double Seconds(const std::string& command) {
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) == -1) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::filesystem::path path = folder / "pagewright_bench_check.mdf";
  const std::filesystem::path pagewright = ExecutableFolder() / "pagewright";
  const uint64_t pages = mib * 1024 * 1024 / kPageSize;
  if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != pages * kPageSize) {
    std::printf("writing %llu MiB (%llu pages) to %s\n", static_cast<unsigned long long>(mib),
                static_cast<unsigned long long>(pages), path.string().c_str());
    WriteDatabase(path, pages);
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
  if (argc > 4 && std::string(argv[4]) == "keep") {
    std::printf("kept %s\n", path.string().c_str());
  } else {
    std::filesystem::remove(path);
  }
  return 0;
}
