/*
 * Maps one backup media file into its backup sets by walking block headers and the stream headers
 * that follow each. Run reads a header at every position it reaches and hands decodable ones to
 * Block. Block handles tape, soft filemark and set start blocks, then follows the block's streams
 * until a pad stream ends it. Stream records what a stream says about the set held in open_. That
 * pointer is shared state: it names the set that receives stream data until an end-of-set block
 * closes it or the next set start replaces it. NextBlockFrom resynchronises after a bad header and
 * adds up the bytes it passes over.
 */
#include "pagestore/backup_media.h"

#include <algorithm>
#include <vector>

#include "pagestore/page_id.h"

namespace pagewright {

namespace {

// The block and stream tags the walk tells apart; blocks with other tags are followed only through
// their streams.
constexpr MtfTag kTape = Tag("TAPE");
constexpr MtfTag kSoftFilemark = Tag("SFMB");
constexpr MtfTag kSetStart = Tag("SSET");
constexpr MtfTag kSetEnd = Tag("ESET");
constexpr MtfTag kPad = Tag("SPAD");
constexpr MtfTag kMediaSetStream = Tag("RAID");
constexpr MtfTag kSetInfoStream = Tag("MQCI");
constexpr MtfTag kDataStream = Tag("MQDA");

// The set header fields lie in the block's first bytes; the set info of
// SQL Server in a stream of a few KiB.
constexpr size_t kBlockBytesRead = 1024;
// Set info is read up to this cap, whatever length its stream declares.
constexpr size_t kSetInfoBytesRead = 64 * 1024;
// Bytes looked through at a time for the next block header.
constexpr size_t kResyncChunk = 1 << 20;

// A known letter in the set info decides the kind. Otherwise the attribute bits are tested in the
// order 0x8, 0x10, 0x4, so a set carrying both 0x8 and 0x4 counts as differential.
BackupKind KindOf(const SqlSetFields& sql, uint32_t setAttributes) {
  switch (sql.typeCode) {
    case 'D': return BackupKind::kFull;
    case 'I': return BackupKind::kDifferential;
    case 'L': return BackupKind::kLog;
    case 'F': return BackupKind::kFile;
    case 'G': return BackupKind::kFileDifferential;
    case 'P': return BackupKind::kPartial;
    case 'Q': return BackupKind::kPartialDifferential;
    default: break;
  }
  if (setAttributes & 0x8) return BackupKind::kDifferential;
  if (setAttributes & 0x10) return BackupKind::kLog;
  if (setAttributes & 0x4) return BackupKind::kFull;
  return BackupKind::kUnknown;
}

// The vector is cut to what ReadAt returned, so near the end of the file it is shorter than
// `length`.
std::vector<uint8_t> ReadBytes(const ReadOnlyFile& file, uint64_t offset, size_t length) {
  std::vector<uint8_t> bytes(length);
  bytes.resize(file.ReadAt(offset, bytes));
  return bytes;
}

// For example, AlignUp(513, 512) = 1024 and AlignUp(1024, 512) = 1024; `to` must not be zero.
uint64_t AlignUp(uint64_t value, uint64_t to) { return (value + to - 1) / to * to; }

class MediaWalk {
 public:
  // The file is held by reference and must outlive the walk.
  explicit MediaWalk(const ReadOnlyFile& file) : file_(file) { media_.fileSize = file.size(); }

  BackupMedia Run() {
    uint64_t at = 0;
    while (at + kMtfBlockHeaderSize <= media_.fileSize) {
      const std::vector<uint8_t> block = ReadBytes(file_, at, kBlockBytesRead);
      auto header = DecodeMtfBlockHeader(block);
      if (!header) {
        // An undecodable header starts a search from the next boundary.
        at = NextBlockFrom(at + kMtfBlockAlignment);
        continue;
      }
      const uint64_t next = Block(at, *header, block);
      // The max ensures progress of at least one alignment unit, even when Block returns a
      // position at or before `at`.
      at = std::max(next, at + kMtfBlockAlignment);
    }
    // A set with no end-of-set block runs to the end of the file and stays incomplete.
    if (open_ != nullptr) open_->endByte = media_.fileSize;
    return std::move(media_);
  }

 private:
  // Handles the block at `at`; returns where the next one starts.
  uint64_t Block(uint64_t at, const MtfBlockHeader& header, ByteSpan block) {
    if (header.type == kTape) {
      // The tape fields are kept because later soft filemark blocks take their size from them.
      tape_ = DecodeMtfTape(block);
      media_.mediaPasswordAlgorithm = tape_.passwordAlgorithm;
    }
    // A soft filemark block is stepped over by its size, at least one alignment unit; its streams
    // are not read.
    if (header.type == kSoftFilemark) return at + std::max<uint64_t>(tape_.softFilemarkBytes, kMtfBlockAlignment);
    if (header.type == kSetStart) {
      const MtfSetFields fields = DecodeMtfSet(block);
      BackupSet set;
      set.number = static_cast<int>(media_.sets.size()) + 1;
      set.written = fields.written;
      set.firstByte = at;
      set.compressionAlgorithm = fields.compressionAlgorithm;
      setAttributes_ = fields.attributes;
      // set.sql is still default here, so only the attributes count; Stream reclassifies the set
      // once its set info arrives.
      set.kind = KindOf(set.sql, setAttributes_);
      // The previous set is closed before push_back, because push_back may move the vector's
      // elements and leave open_ dangling.
      if (open_ != nullptr) open_->endByte = at;
      media_.sets.push_back(std::move(set));
      open_ = &media_.sets.back();
    }
    uint64_t stream = at + header.firstStreamOffset;
    // An offset smaller than the header would point inside it, so the block is treated as bad.
    if (header.firstStreamOffset < kMtfBlockHeaderSize) return NextBlockFrom(at + kMtfBlockAlignment);
    while (true) {
      // A stream header that does not fit means the file was cut; returning the file size ends the
      // walk.
      if (stream + kMtfStreamHeaderSize > media_.fileSize) {
        media_.cutShort = true;
        return media_.fileSize;
      }
      const std::vector<uint8_t> bytes = ReadBytes(file_, stream, kMtfStreamHeaderSize);
      auto s = DecodeMtfStreamHeader(bytes);
      if (!s) return NextBlockFrom(AlignUp(stream + 1, kMtfBlockAlignment));
      const uint64_t data = stream + kMtfStreamHeaderSize;
      const uint64_t available = media_.fileSize - data;
      // Stream runs before the length check, so a stream that runs past the end still records the
      // part that is present.
      Stream(header.type, *s, data, available);
      if (s->length > available) {
        media_.cutShort = true;
        return media_.fileSize;
      }
      // Streams start on 4-byte boundaries: data at 1000 with length 6 gives a next stream at
      // 1008.
      const uint64_t next = AlignUp(data + s->length, 4);
      if (s->id == kPad) {
        if (header.type == kSetEnd && open_ != nullptr) {
          open_->complete = true;
          open_->endByte = std::min(next, media_.fileSize);
          open_ = nullptr;
        }
        return next;
      }
      stream = next;
    }
  }

  void Stream(const MtfTag& block, const MtfStreamHeader& s, uint64_t data, uint64_t available) {
    if (block == kTape && s.id == kMediaSetStream) {
      media_.mediaSet = DecodeMediaSet(ReadBytes(file_, data, static_cast<size_t>(std::min<uint64_t>(s.length, 64))));
      return;
    }
    // Streams seen before any set start, or after an end-of-set, are otherwise ignored.
    if (open_ == nullptr) return;
    if (s.encryptionAlgorithm != 0) open_->encryptionAlgorithm = s.encryptionAlgorithm;
    if (s.compressionAlgorithm != 0) open_->compressionAlgorithm = s.compressionAlgorithm;
    // Only the first set info stream of a set is decoded.
    if (s.id == kSetInfoStream && !open_->sql.found) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>({s.length, available, kSetInfoBytesRead}));
      open_->sql = DecodeSqlSetInfo(ReadBytes(file_, data, want));
      open_->kind = KindOf(open_->sql, setAttributes_);
    } else if (s.id == kDataStream && s.length > kDataStreamPrefix) {
      BackupDataStream d;
      d.offset = data + kDataStreamPrefix;
      const uint64_t declared = s.length - kDataStreamPrefix;
      // Example with 8 KB pages: 24576 bytes declared but 10000 present give pageCount 1 and
      // missingBytes 16384, the partial page included.
      const uint64_t present = available > kDataStreamPrefix ? std::min(declared, available - kDataStreamPrefix) : 0;
      d.pageCount = present / kPageSize;
      d.missingBytes = declared - d.pageCount * kPageSize;
      open_->dataStreams.push_back(d);
    }
  }

  // The first offset from `from` on (512-aligned) that holds a block
  // header, or the end of the file.
  uint64_t NextBlockFrom(uint64_t from) {
    from = AlignUp(from, kMtfBlockAlignment);
    std::vector<uint8_t> chunk(kResyncChunk);
    for (uint64_t base = from; base < media_.fileSize; base += kResyncChunk) {
      const size_t got = file_.ReadAt(base, chunk);
      // Only boundaries whose whole header lies within the bytes read are tested.
      for (size_t k = 0; k + kMtfBlockHeaderSize <= got; k += kMtfBlockAlignment) {
        if (DecodeMtfBlockHeader(ByteSpan(chunk.data() + k, kMtfBlockHeaderSize))) {
          // Skipped bytes are counted from the aligned start, not from the position that failed.
          media_.skippedBytes += base + k - from;
          return base + k;
        }
      }
      // A short read means the end of the file was reached.
      if (got < kResyncChunk) break;
    }
    // When no header is found, everything from `from` to the end counts as skipped; the min keeps
    // the sum from wrapping when `from` lies past the end.
    media_.skippedBytes += media_.fileSize - std::min(from, media_.fileSize);
    return media_.fileSize;
  }

  const ReadOnlyFile& file_;
  BackupMedia media_;
  MtfTapeFields tape_;
  BackupSet* open_ = nullptr;
  // The attributes of the latest set start, reused when that set's set info arrives.
  uint32_t setAttributes_ = 0;
};

}  // namespace

const char* BackupKindName(BackupKind kind) {
  switch (kind) {
    case BackupKind::kFull: return "full";
    case BackupKind::kDifferential: return "differential";
    case BackupKind::kLog: return "log";
    case BackupKind::kFile: return "file";
    case BackupKind::kFileDifferential: return "file differential";
    case BackupKind::kPartial: return "partial";
    case BackupKind::kPartialDifferential: return "partial differential";
    case BackupKind::kUnknown: break;
  }
  return "unknown";
}

bool IsBaseBackup(BackupKind kind) {
  return kind == BackupKind::kFull || kind == BackupKind::kFile || kind == BackupKind::kPartial;
}

bool IsDifferentialBackup(BackupKind kind) {
  return kind == BackupKind::kDifferential || kind == BackupKind::kFileDifferential ||
         kind == BackupKind::kPartialDifferential;
}

uint64_t BackupSet::pageCount() const {
  uint64_t n = 0;
  for (const auto& d : dataStreams) n += d.pageCount;
  return n;
}

uint64_t BackupSet::missingBytes() const {
  uint64_t n = 0;
  for (const auto& d : dataStreams) n += d.missingBytes;
  return n;
}

bool StartsWithMediaHeader(ByteSpan bytes) {
  auto header = DecodeMtfBlockHeader(bytes);
  return header && header->type == kTape;
}

// A file that cannot be opened is not a backup file.
bool IsBackupFile(const std::string& path) {
  auto file = ReadOnlyFile::Open(path);
  if (!file) return false;
  const std::vector<uint8_t> first = ReadBytes(*file, 0, kMtfBlockHeaderSize);
  return StartsWithMediaHeader(first);
}

// Only the first header is checked here; the walk starts again at byte 0 and decodes the tape
// block itself.
std::optional<BackupMedia> ReadBackupMedia(const ReadOnlyFile& file) {
  const std::vector<uint8_t> first = ReadBytes(file, 0, kMtfBlockHeaderSize);
  if (!StartsWithMediaHeader(first)) return std::nullopt;
  return MediaWalk(file).Run();
}

}  // namespace pagewright
