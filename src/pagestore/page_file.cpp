#include "pagestore/page_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pagestore/page_id.h"

namespace pagewright {

namespace {
// Pages read per block by the sequential visits (1 MiB).
constexpr uint64_t kScanBlockPages = 128;
}  // namespace

bool DataFilePages::ReadPage(uint64_t position, std::span<uint8_t> out) const {
  if (position > pageCount_) return false;
  const uint64_t offset = position * kPageSize + base_;
  if (offset > file_.size()) return false;
  // Bytes past the end of the file (and past the page) read as zero.
  const size_t got = file_.ReadAt(offset, out.first(std::min<size_t>(out.size(), kPageSize)));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), 0);
  return true;
}

void DataFilePages::VisitPages(uint64_t first, uint64_t last, PageVisitor visit) const {
  std::vector<uint8_t> block(kScanBlockPages * kPageSize);
  for (uint64_t pos = first; pos <= last;) {
    const uint64_t pages = std::min<uint64_t>(kScanBlockPages, last - pos + 1);
    const size_t want = static_cast<size_t>(pages * kPageSize);
    const size_t got = file_.ReadAt(base_ + pos * kPageSize, std::span<uint8_t>(block.data(), want));
    if (got < want) std::memset(block.data() + got, 0, want - got);
    for (uint64_t i = 0; i < pages; ++i, ++pos) {
      if (!visit(pos, ByteSpan(block.data() + i * kPageSize, kPageSize))) return;
    }
  }
}

}  // namespace pagewright
