/*
 * Indexes pages by the allocation unit their headers name, reading raw header bytes at fixed
 * offsets. Add records each qualifying page's position, type, level, LSN, next link and whether
 * the header's page number matches its position. It files the page under the key UnitKeyOfHeader
 * builds. PagesOf looks a unit up, and RemoveFile drops one file's pages along with any unit left
 * empty.
 */
#include "pagestore/unit_pages.h"

#include <algorithm>

#include "pagestore/page_header.h"

namespace pagewright {

namespace {
constexpr int kIndexIdOffset = 6;
constexpr int kObjectIdOffset = 24;
constexpr int kTypeOffset = 1;
constexpr int kLevelOffset = 3;
constexpr int kPageNumberOffset = 32;
constexpr int kLsnOffset = 40;
constexpr int kNextPageOffset = 16;
constexpr int kNextFileOffset = 20;

bool UnitHoldsType(uint8_t type) {
  return type == kDataPage || type == kIndexPage || type == kTextMixPage || type == kTextTreePage || type == kIamPage;
}
}  // namespace

PageLsn PageLsnOf(ByteSpan page) {
  // Read as a u32 at offset 40, a u32 at 44 and a u16 at 48.
  return PageLsn{U32At(page, kLsnOffset), U32At(page, kLsnOffset + 4), U16At(page, kLsnOffset + 8)};
}

uint64_t UnitKeyOfHeader(ByteSpan page) {
  // A header cut short yields key 0.
  if (page.size() < static_cast<size_t>(kPageHeaderSize)) return 0;
  return UnitKeyOf(U16At(page, kIndexIdOffset), I32At(page, kObjectIdOffset));
}

void UnitPageIndex::Add(int16_t fileId, uint32_t position, ByteSpan page) {
  const uint8_t type = U8At(page, kTypeOffset);
  // Pages of other types, and pages whose object id is zero, are not registered.
  if (!UnitHoldsType(type) || I32At(page, kObjectIdOffset) == 0) return;
  units_[UnitKeyOfHeader(page)].push_back(UnitPage{PageId{fileId, static_cast<int32_t>(position)}, type,
                                                   U8At(page, kLevelOffset),
                                                   U32At(page, kPageNumberOffset) == position, PageLsnOf(page),
                                                   PageId{I16At(page, kNextFileOffset), I32At(page, kNextPageOffset)}});
}

const std::vector<UnitPage>* UnitPageIndex::PagesOf(uint64_t unit) const {
  auto it = units_.find(unit);
  return it == units_.end() ? nullptr : &it->second;
}

void UnitPageIndex::RemoveFile(int16_t fileId) {
  for (auto it = units_.begin(); it != units_.end();) {
    auto& pages = it->second;
    pages.erase(std::remove_if(pages.begin(), pages.end(), [&](const UnitPage& p) { return p.id.fileId == fileId; }),
                pages.end());
    // Units left empty are erased, so PagesOf returns null rather than an empty list.
    it = pages.empty() ? units_.erase(it) : std::next(it);
  }
}

}  // namespace pagewright
