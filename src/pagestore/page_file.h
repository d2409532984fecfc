// The pages of one database file, wherever they lie: a data file on disk
// (pages one after the other from a base offset) or the pages of one file
// of a native backup (runs of extents between tape-format blocks, over
// stripes, a differential over its full). The reader above asks for a page
// by its number in the database file and never learns where it came from.
#ifndef PAGEWRIGHT_PAGESTORE_PAGE_FILE_H_
#define PAGEWRIGHT_PAGESTORE_PAGE_FILE_H_

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "pagestore/bytes.h"
#include "pagestore/file_access.h"

namespace pagewright {

// A callable `bool(uint64_t page, ByteSpan bytes)` passed without copying
// or allocating; returning false ends the visit.
class PageVisitor {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PageVisitor>>>
  PageVisitor(F& f)  // NOLINT: implicit on purpose
      : object_(&f), call_([](void* o, uint64_t page, ByteSpan bytes) { return (*static_cast<F*>(o))(page, bytes); }) {}
  bool operator()(uint64_t page, ByteSpan bytes) const { return call_(object_, page, bytes); }

 private:
  void* object_;
  bool (*call_)(void*, uint64_t, ByteSpan);
};

class PageFile {
 public:
  virtual ~PageFile() = default;
  // Pages from position 0 up to this count lie in the file (a backup
  // holds only some of them).
  virtual uint64_t pageCount() const = 0;
  // Reads the page at `position` into `out` (at most 8192 bytes; bytes the
  // medium does not hold read as zero); false when there is no such page.
  virtual bool ReadPage(uint64_t position, std::span<uint8_t> out) const = 0;
  // Visits the pages of positions first..last (inclusive) in order, reading
  // the medium front to back in large blocks. A data file visits every
  // position (bytes past its end read as zero); a backup only those it
  // holds.
  virtual void VisitPages(uint64_t first, uint64_t last, PageVisitor visit) const = 0;
  // The data file behind the pages; null for a backup.
  virtual const ReadOnlyFile* dataFile() const { return nullptr; }
};

// A data file: position p lies at base + p * 8192.
class DataFilePages final : public PageFile {
 public:
  DataFilePages(const ReadOnlyFile& file, uint64_t pageCount, uint64_t baseOffset)
      : file_(file), pageCount_(pageCount), base_(baseOffset) {}
  uint64_t pageCount() const override { return pageCount_; }
  uint64_t baseOffset() const { return base_; }
  bool ReadPage(uint64_t position, std::span<uint8_t> out) const override;
  void VisitPages(uint64_t first, uint64_t last, PageVisitor visit) const override;
  const ReadOnlyFile* dataFile() const override { return &file_; }

 private:
  const ReadOnlyFile& file_;
  uint64_t pageCount_;
  uint64_t base_;
};

}  // namespace pagewright

#endif  // PAGEWRIGHT_PAGESTORE_PAGE_FILE_H_
