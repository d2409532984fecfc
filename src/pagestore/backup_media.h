// One file of a native backup media set: its backup sets and, for each,
// where its pages lie. Found by one walk over the descriptor blocks and
// their stream headers (mtf_format.h); the page data itself is not read.
//
// A block or stream header that fails its checksum is passed over: the walk
// looks for the next block header on a 512-byte boundary and counts the
// bytes it skipped. A file cut short keeps every stream it still holds, the
// one it ends in included, and says how many bytes were lost.
#ifndef PAGEWRIGHT_PAGESTORE_BACKUP_MEDIA_H_
#define PAGEWRIGHT_PAGESTORE_BACKUP_MEDIA_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pagestore/file_access.h"
#include "pagestore/mtf_format.h"

namespace pagewright {

enum class BackupKind : uint8_t { kFull, kDifferential, kLog, kFile, kFileDifferential, kPartial, kPartialDifferential, kUnknown };

// "full", "differential", "log", ...
const char* BackupKindName(BackupKind kind);
// Whether a set of this kind holds every allocated page of what it covers.
bool IsBaseBackup(BackupKind kind);
bool IsDifferentialBackup(BackupKind kind);

// The pages of one data stream: whole 8 KB pages from `offset` on.
struct BackupDataStream {
  uint64_t offset = 0;
  uint64_t pageCount = 0;
  uint64_t missingBytes = 0;  // declared by the stream but past the end of the file
};

struct BackupSet {
  int number = 0;  // 1-based, in the order of the file
  BackupKind kind = BackupKind::kUnknown;
  SqlSetFields sql;
  std::string written;  // "2024-12-09 18:58:10"
  uint64_t firstByte = 0;
  uint64_t endByte = 0;  // past its end-of-set block (or where the file ends)
  bool complete = false;  // its end-of-set block was found
  // Non-zero when SQL Server compressed or encrypted the set's data: the
  // algorithm number of the set or stream header.
  uint16_t compressionAlgorithm = 0;
  uint16_t encryptionAlgorithm = 0;
  std::vector<BackupDataStream> dataStreams;

  uint64_t pageCount() const;
  uint64_t missingBytes() const;
};

struct BackupMedia {
  uint64_t fileSize = 0;
  MediaSetFields mediaSet;
  uint16_t mediaPasswordAlgorithm = 0;
  std::vector<BackupSet> sets;
  uint64_t skippedBytes = 0;  // passed over after headers that failed their checksum
  bool cutShort = false;      // the file ends inside a block or a stream
};

// Whether `bytes` (the first bytes of a file) begin with a media header.
bool StartsWithMediaHeader(ByteSpan bytes);
// Whether the file at `path` begins with a media header.
bool IsBackupFile(const std::string& path);

// Walks the whole file; none when it does not begin with a media header.
std::optional<BackupMedia> ReadBackupMedia(const ReadOnlyFile& file);

}  // namespace pagewright

#endif  // PAGEWRIGHT_PAGESTORE_BACKUP_MEDIA_H_
