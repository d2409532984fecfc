// The pages of a file set grouped by the allocation unit their header names.
//
// Since SQL Server 2005 the page header's object id (offset 24, i32) and
// index id (offset 6, u16) together name the allocation unit that owns the
// page: unit id = index id << 48 | object id << 16, the very id sysallocunits
// keeps (user units have index id 256 and up, those of system tables and of
// tables upgraded from SQL Server 2000 their own index id). SQL Server 2000
// headers carry the table's object id and the index id in the same fields,
// so the same key names the pair (object, index) there.
//
// The object id alone is not an owner: the units of user tables count their
// object id field up from a small number, so a user table's unit and a
// system table may carry the same object id under different index ids.
//
// The mapping scans register every page of the kinds a unit holds rows or
// row parts in (data, index, text, IAM), whatever the allocation maps say,
// so that pages the maps no longer reach can still be found by their owner.
#ifndef PAGEWRIGHT_PAGESTORE_UNIT_PAGES_H_
#define PAGEWRIGHT_PAGESTORE_UNIT_PAGES_H_

#include <compare>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pagestore/bytes.h"
#include "pagestore/page_id.h"

namespace pagewright {

constexpr uint64_t UnitKeyOf(uint16_t indexId, int32_t objectId) {
  return (static_cast<uint64_t>(indexId) << 48) | (static_cast<uint64_t>(static_cast<uint32_t>(objectId)) << 16);
}
// The unit key a page header names (offsets 6 and 24); 0 when cut short.
uint64_t UnitKeyOfHeader(ByteSpan page);
// The key of an allocation unit id as sysallocunits keeps it.
constexpr uint64_t UnitKeyOfAllocationUnit(int64_t allocationUnitId) {
  return static_cast<uint64_t>(allocationUnitId) & ~uint64_t{0xFFFF};
}
// The key of a SQL Server 2000 table's pages: its object id with index id 0
// (the data pages of heaps and clustered tables alike).
constexpr uint64_t UnitKeyOfLegacyTable(int32_t objectId) { return UnitKeyOf(0, objectId); }

// The log sequence number a page header carries (offset 40: u32 virtual log
// file, u32 log block, u16 slot): the last change written to the page. Of two
// pages of one table, the one with the larger number was written later.
struct PageLsn {
  uint32_t file = 0;
  uint32_t block = 0;
  uint16_t slot = 0;
  friend auto operator<=>(const PageLsn&, const PageLsn&) = default;
};
PageLsn PageLsnOf(ByteSpan page);

struct UnitPage {
  PageId id;
  uint8_t type = 0;   // header page type
  uint8_t level = 0;  // index level (0: leaf or data)
  // The header's page number is the page's own position (a page whose
  // header is stray bytes rarely names its own place).
  bool atOwnPosition = false;
  PageLsn lsn;
  PageId next{0, 0};  // the header's next page
};

// A page position as one number (file id and page), for lookups.
constexpr uint64_t PositionKeyOf(PageId id) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(id.fileId)) << 32) | static_cast<uint32_t>(id.page);
}

class UnitPageIndex {
 public:
  // Registers the page at `position` of file `fileId` when its header (the
  // first 96 bytes of `page`) names a unit and a kind a unit holds.
  void Add(int16_t fileId, uint32_t position, ByteSpan page);
  void Add(const UnitPage& page, uint64_t unit) { units_[unit].push_back(page); }
  // The pages registered under `unit`, in the order they were met; null
  // when none.
  const std::vector<UnitPage>* PagesOf(uint64_t unit) const;
  const std::unordered_map<uint64_t, std::vector<UnitPage>>& units() const { return units_; }
  // Forgets the pages of one file (a file mapped again).
  void RemoveFile(int16_t fileId);
  void Clear() { units_.clear(); }

 private:
  std::unordered_map<uint64_t, std::vector<UnitPage>> units_;
};

}  // namespace pagewright

#endif  // PAGEWRIGHT_PAGESTORE_UNIT_PAGES_H_
