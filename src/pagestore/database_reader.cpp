#include "pagestore/database_reader.h"

#include "pagestore/backup_media.h"

#include "pagestore/allocation_map.h"
#include "pagestore/page_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace pagewright {

namespace {

constexpr int32_t kOldFileSystemIds[] = {1,  2,  3,  4,  5,  6,  7,  8,  13, 14, 20, 21,
                                         34, 41, 50, 53, 54, 55, 60, 64, 74, 99, 2187};
constexpr int32_t kSecondarySystemIds[] = {3, 4, 5, 7, 8, 13, 34, 41, 50, 54, 55, 60, 64, 74};

// Offsets inside a page header read by the scans.
constexpr int kTypeOffset = 1;
constexpr int kObjectIdOffset = 24;
constexpr int kPageNumberOffset = 32;
constexpr int kFileIdOffset = 36;
constexpr uint16_t kPrimaryFileId = 1;
// sysfiles1 status bit of the transaction log file.
constexpr int32_t kLogFileStatus = 0x40;

// Pages read per block by the sequential scans (1 MiB).
constexpr uint64_t kScanBlockPages = 128;

uint64_t ProgressStep(uint64_t pageCount) {
  auto step = static_cast<uint64_t>(std::ceil(static_cast<double>(pageCount) / 100.0));
  return step == 0 ? 1 : step;
}

// Reads the blocks of a watched scan on a thread of its own, ahead of the
// scan: copying the file out of the page cache costs about what the scan's
// own work on a block does, and the two then overlap. Block k goes into
// buffer k % kBuffers, which held block k - kBuffers: that one was visited
// and handed over, and kObservedBlocksKept more after it, once k - 1 blocks
// were handed over, so the read waits for that.
class ReadAhead {
 public:
  static constexpr size_t kBuffers = DatabaseReader::kObservedBlocksKept + 2;

  ReadAhead(const ReadOnlyFile& file, uint64_t base, uint64_t first, uint64_t last, uint64_t blockPages)
      : file_(file), base_(base), first_(first), last_(last), blockPages_(blockPages) {
    for (auto& b : buffers_) b.resize(blockPages * kPageSize);
    thread_ = std::thread([this] { Read(); });
  }
  ~ReadAhead() { Stop(); }

  // Block k (its first position, its bytes), once read.
  std::pair<uint64_t, ByteSpan> Block(uint64_t k) {
    std::unique_lock lock(mutex_);
    blockRead_.wait(lock, [&] { return read_ > k; });
    const uint64_t pos = first_ + k * blockPages_;
    const uint64_t pages = std::min<uint64_t>(blockPages_, last_ - pos + 1);
    return {pos, ByteSpan(buffers_[k % kBuffers].data(), static_cast<size_t>(pages * kPageSize))};
  }
  // Block k was visited and handed over.
  void HandedOver(uint64_t k) {
    std::lock_guard lock(mutex_);
    handed_ = k + 1;
    bufferFree_.notify_one();
  }
  // No block is read any more; the buffers stay until destruction.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      bufferFree_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Read() {
    for (uint64_t k = 0;; ++k) {
      const uint64_t pos = first_ + k * blockPages_;
      if (pos > last_) return;
      {
        std::unique_lock lock(mutex_);
        bufferFree_.wait(lock, [&] { return stopped_ || k < kBuffers || handed_ + 1 >= k; });
        if (stopped_) return;
      }
      std::vector<uint8_t>& block = buffers_[k % kBuffers];
      const auto want = static_cast<size_t>(std::min<uint64_t>(blockPages_, last_ - pos + 1) * kPageSize);
      const size_t got = file_.ReadAt(base_ + pos * kPageSize, std::span<uint8_t>(block.data(), want));
      if (got < want) std::memset(block.data() + got, 0, want - got);  // past the end: zero
      std::lock_guard lock(mutex_);
      read_ = k + 1;
      blockRead_.notify_one();
    }
  }

  const ReadOnlyFile& file_;
  const uint64_t base_, first_, last_, blockPages_;
  std::array<std::vector<uint8_t>, kBuffers> buffers_;
  std::mutex mutex_;
  std::condition_variable blockRead_;   // the scan waits for the next block
  std::condition_variable bufferFree_;  // the reading thread waits for a buffer (or the stop)
  uint64_t read_ = 0;    // blocks read
  uint64_t handed_ = 0;  // blocks handed over
  bool stopped_ = false;
  std::thread thread_;
};

// Visits positions first..last (inclusive) of `file`, position p lying at
// base + p * 8192; bytes past the end of the file read as zero. Reads whole
// blocks sequentially. `visit(position, page)` returns false to stop.
// With an observer, each block read is handed to it after its pages were
// visited; the blocks are then read ahead on another thread, into a ring of
// buffers so that the observer may keep one while the scan goes on.
template <typename Visit>
void ScanPositions(const ReadOnlyFile& file, uint64_t base, uint64_t first, uint64_t last, Visit visit,
                   const DatabaseReader::BlockObserver* observer = nullptr) {
  if (observer != nullptr && *observer) {
    // The buffers outlive the scan's end told to the observer, which may
    // still be reading the last blocks until then.
    ReadAhead blocks(file, base, first, last, kScanBlockPages);
    bool stopped = false;
    for (uint64_t k = 0; !stopped && first + k * kScanBlockPages <= last; ++k) {
      const auto [blockStart, block] = blocks.Block(k);
      for (uint64_t i = 0; i * kPageSize < block.size(); ++i) {
        if (!visit(blockStart + i, block.subspan(i * kPageSize, kPageSize))) {
          stopped = true;
          break;
        }
      }
      (*observer)(blockStart, block);
      blocks.HandedOver(k);
    }
    blocks.Stop();
    (*observer)(last + 1, ByteSpan());
    return;
  }
  std::vector<uint8_t> block(kScanBlockPages * kPageSize);
  for (uint64_t pos = first; pos <= last;) {
    const uint64_t pages = std::min<uint64_t>(kScanBlockPages, last - pos + 1);
    const auto want = static_cast<size_t>(pages * kPageSize);
    const size_t got = file.ReadAt(base + pos * kPageSize, std::span<uint8_t>(block.data(), want));
    if (got < want) std::memset(block.data() + got, 0, want - got);
    for (uint64_t i = 0; i < pages; ++i, ++pos) {
      if (!visit(pos, ByteSpan(block.data() + i * kPageSize, kPageSize))) return;
    }
  }
}

}  // namespace

bool IsMappedSystemObject(int32_t objectId) {
  return std::find(std::begin(kOldFileSystemIds), std::end(kOldFileSystemIds), objectId) !=
         std::end(kOldFileSystemIds);
}

bool IsMappedSecondarySystemObject(int32_t objectId) {
  return std::find(std::begin(kSecondarySystemIds), std::end(kSecondarySystemIds), objectId) !=
         std::end(kSecondarySystemIds);
}

std::string SecondaryFileFolder(const std::string& oldPath) {
  std::string collapsed;
  collapsed.reserve(oldPath.size());
  for (char c : oldPath) {
    if (c == '\\' && !collapsed.empty() && collapsed.back() == '\\') continue;
    collapsed.push_back(c);
  }
  size_t cut = collapsed.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : collapsed.substr(0, cut + 1);
}

DatabaseFileProblem ProbeDatabaseFile(const std::string& path, std::string* systemReason) {
  switch (KindOfPath(path)) {
    case PathKind::kMissing: return DatabaseFileProblem::kMissing;
    case PathKind::kDirectory: return DatabaseFileProblem::kDirectory;
    case PathKind::kRegular: break;
    default: return DatabaseFileProblem::kNotRegular;
  }
  auto file = ReadOnlyFile::Open(path);
  if (!file) {
    if (systemReason != nullptr) *systemReason = OpenFailureReason(path);
    return DatabaseFileProblem::kCannotOpen;
  }
  if (file->size() == 0) return DatabaseFileProblem::kEmpty;
  if (IsBackupFile(path)) return DatabaseFileProblem::kNone;  // its pages lie between tape-format blocks
  if (file->size() < static_cast<uint64_t>(kPageSize)) return DatabaseFileProblem::kShorterThanPage;
  const FileGeometry g = GeometryOf(file->size());
  // The alignment the open's corruption check settles on: the shifted one
  // unless only offset 0 holds a page carrying its own number.
  auto carriesOwnNumber = [&](uint64_t base) {
    bool found = false;
    ScanPositions(*file, base, g.pageCount > 8 ? 8 : g.pageCount / 4, g.pageCount, [&](uint64_t k, ByteSpan page) {
      found = static_cast<int64_t>(I32At(page, kPageNumberOffset)) == static_cast<int64_t>(k);
      return !found;
    });
    return found;
  };
  uint64_t base = g.remainder;
  if (g.remainder != 0 && !carriesOwnNumber(g.remainder) && carriesOwnNumber(0)) base = 0;
  bool systemPage = false;
  ScanPositions(*file, base, 0, g.pageCount, [&](uint64_t, ByteSpan page) {
    systemPage = IsMappedSystemObject(I32At(page, kObjectIdOffset));
    return !systemPage;
  });
  return systemPage ? DatabaseFileProblem::kNone : DatabaseFileProblem::kNoSystemPage;
}

DatabaseReader::~DatabaseReader() = default;

// ---------------------------------------------------------------------------
// Open sequence

std::unique_ptr<DatabaseReader> DatabaseReader::OpenDatabase(const ReadContext& context, const std::string& oldPath,
                                                             const std::string& newPath, ReadEventSink* events,
                                                             const SnapshotMapLoader& snapshotLoader,
                                                             const BackupChoice& backup,
                                                             const BlockObserver& observer) {
  auto fail = [events](OpenFailure why) { Emit(events, ReadEventCode::kOpenFailed, static_cast<int64_t>(why)); };
  std::unique_ptr<DatabaseReader> r(new DatabaseReader(events));
  r->snapshotLoader_ = snapshotLoader;
  r->observer_ = observer;
  r->oldPath = oldPath;
  r->newPath = newPath;
  bool ok = true;

  if (IsBackupFile(oldPath)) {
    // A backup that cannot be read is said by the caller, with its reason.
    if (!r->OpenBackup(context, oldPath, backup, true)) {
      ok = false;
    } else if (!r->MapOldFile(context)) {
      fail(OpenFailure::kNotValid);
      ok = false;
    }
  } else if (!(r->oldFile_ = ReadOnlyFile::Open(oldPath))) {
    fail(OpenFailure::kCannotOpen);
    ok = false;
  } else if (r->oldFile_->size() < static_cast<uint64_t>(kPageSize)) {
    fail(OpenFailure::kNotValid);
    r->oldFile_.reset();
    ok = false;
  } else {
    FileGeometry g = GeometryOf(r->oldFile_->size());
    r->recordedSize = r->oldFile_->size();
    r->oldPageCount = g.pageCount;
    r->oldExtentCount = g.pageCount / 8;
    r->oldBaseOffset = g.remainder;
    AlignmentCheck check = r->CheckAlignment(context, *r->oldFile_, g.pageCount, g.remainder, ReadFileRole::kOld);
    if (check.found) r->oldBaseOffset = check.baseOffset;
    r->oldPages_ = std::make_unique<DataFilePages>(*r->oldFile_, r->oldPageCount, r->oldBaseOffset);
    // A file without a page of any system table is still a database file
    // when its pages lie at their own positions and hold the rows of
    // allocation units: its tables can be salvaged from them.
    const bool mapped = r->MapOldFile(context);
    const bool salvageable = !snapshotLoader && check.found && !r->oldScan_.units.units().empty();
    if (!mapped && !salvageable) {
      fail(OpenFailure::kNotValid);
      ok = false;
    }
  }

  if (IsBackupFile(newPath)) {
    if (!r->OpenBackup(context, newPath, backup, false)) {
      ok = false;
    } else if (!r->MapNewFileIam(context)) {
      fail(OpenFailure::kNewNotValid);
      ok = false;
    }
  } else if (!(r->newFile_ = ReadOnlyFile::Open(newPath))) {
    fail(OpenFailure::kNewCannotOpen);
    ok = false;
  } else if (r->newFile_->size() < static_cast<uint64_t>(kPageSize)) {
    fail(OpenFailure::kNewNotValid);
    r->newFile_.reset();
    ok = false;
  } else {
    FileGeometry g = GeometryOf(r->newFile_->size());
    r->recordedSize = r->newFile_->size();
    r->newPageCount = g.pageCount;
    r->newBaseOffset = g.remainder;
    AlignmentCheck check = r->CheckAlignment(context, *r->newFile_, g.pageCount, g.remainder, ReadFileRole::kNew);
    if (check.found) r->newBaseOffset = check.baseOffset;
    r->newPages_ = std::make_unique<DataFilePages>(*r->newFile_, r->newPageCount, r->newBaseOffset);
    if (!r->MapNewFileIam(context)) {
      fail(OpenFailure::kNewNotValid);
      ok = false;
    }
  }

  r->openSucceeded_ = ok;
  return r;
}

bool DatabaseReader::OpenBackup(const ReadContext& context, const std::string& path, const BackupChoice& choice,
                                bool asOld) {
  std::shared_ptr<BackupPages> pages;
  // One backup named as both files is indexed once.
  if (!asOld && oldBackup_) {
    auto identity = IdentityOf(path), oldIdentity = IdentityOf(oldBackup_->paths().front());
    if (identity && oldIdentity && *identity == *oldIdentity) pages = oldBackup_;
  }
  if (!pages) {
    BackupProblem problem;
    pages = BackupPages::Open(path, choice, context, events_, &problem);
    if (!pages) {
      if (!backupProblem_) backupProblem_ = problem;
      return false;
    }
  }
  const uint64_t count = pages->PageCount(1);
  if (asOld) {
    oldBackup_ = pages;
    oldPages_ = pages->FilePages(1);
    oldPageCount = count;
    oldExtentCount = count / 8;
    oldBaseOffset = 0;
    oldScan_ = OldFileScan{count};
  } else {
    newBackup_ = pages;
    newPages_ = pages->FilePages(1);
    newPageCount = count;
    newBaseOffset = 0;
  }
  recordedSize = count * kPageSize;
  return true;
}

bool DatabaseReader::NewPagesAreOldPages() const {
  if (!oldScan_.mapped || oldScan_.pageCount != newPageCount) return false;
  if (newBackup_) return newBackup_ == oldBackup_;
  return newFile_ && SameAsOldFile(*newFile_) && oldScan_.mapBaseOffset == newBaseOffset;
}

bool DatabaseReader::ReadsScannedFile(PageSource source) const {
  if (!observer_) return false;
  if (source == PageSource::kNewFile) return NewPagesAreOldPages();
  return oldScan_.mapped && oldPages_ != nullptr && oldPages_->dataFile() != nullptr &&
         oldScan_.mapBaseOffset == oldBaseOffset;
}

// Looks for a page carrying its own position, first in the file's natural
// alignment (pages after the remainder), then from offset 0. The result says
// in which alignment a page was found, so the caller reads the file in the
// alignment its pages actually have.
AlignmentCheck DatabaseReader::CheckAlignment(const ReadContext& context, const ReadOnlyFile& file,
                                              uint64_t pageCount, uint64_t remainder, ReadFileRole role) {
  const uint64_t n = pageCount;
  const uint64_t start = n > 8 ? 8 : n / 4;
  const uint64_t step = ProgressStep(n);
  Emit(events_, ReadEventCode::kCheckStarted);
  Emit(events_, ReadEventCode::kProgressRange, 0, static_cast<int64_t>(n));
  Emit(events_, ReadEventCode::kProgressPosition, 0);

  AlignmentCheck result;
  // The old file's passes are kept; the same file checked again as the new
  // file replays them (the same events, no reads).
  const bool isOld = &file == oldFile_.get();
  const bool replay = !isOld && SameAsOldFile(file) && oldScan_.pageCount == n;
  if (isOld) oldScan_ = OldFileScan{n};
  auto pass = [&](uint64_t base, bool honourStop) {
    if (replay) {
      auto kept = oldScan_.checkPasses.find(base);
      if (kept != oldScan_.checkPasses.end()) {
        for (uint64_t k = start; k <= n; ++k) {
          if (honourStop && context.StopRequested()) return false;
          if (k == kept->second) return true;
          if (k % step == 0) Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(k));
        }
        return false;
      }
    }
    bool found = false, stopped = false;
    uint64_t at = n + 1;
    auto visit = [&](uint64_t k, ByteSpan page) {
      if (honourStop && context.StopRequested()) {
        stopped = true;
        return false;
      }
      if (static_cast<int64_t>(I32At(page, kPageNumberOffset)) == static_cast<int64_t>(k)) {
        found = true;
        at = k;
        return false;
      }
      if (k % step == 0) Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(k));
      return true;
    };
    DataFilePages(file, n, base).VisitPages(start, n, visit);
    if (isOld && !stopped) oldScan_.checkPasses[base] = at;
    return found;
  };
  if (pass(remainder, true)) {
    result = {true, remainder};
  } else if (remainder != 0 && pass(0, false)) {
    result = {true, 0};
  }
  Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(n));
  Emit(events_, ReadEventCode::kCheckDone, static_cast<int64_t>(role));
  return result;
}

bool DatabaseReader::MapOldFile(const ReadContext& context) {
  objectPageMap.clear();
  dataPageMap.clear();
  scanCounts = {};
  if (snapshotLoader_) {
    iamPageMap.clear();
    bool loaded = snapshotLoader_(*this);
    if (!loaded || objectPageMap.empty()) return false;
    Emit(events_, ReadEventCode::kSnapshotLoaded);
    return true;
  }
  const uint64_t n = oldPageCount;
  const uint64_t step = ProgressStep(n);
  Emit(events_, ReadEventCode::kProgressRange, 0, static_cast<int64_t>(n));
  Emit(events_, ReadEventCode::kProgressPosition, 0);
  Emit(events_, ReadEventCode::kMappingStarted);
  if (oldFile_) oldFile_->AdviseSequential();
  oldScan_.mapBaseOffset = oldBaseOffset;
  oldScan_.iamPages.clear();
  oldScan_.units.Clear();
  bool stopped = false;
  auto visit = [&](uint64_t i, ByteSpan page) {
    if (context.StopRequested()) {
      stopped = true;
      return false;
    }
    ++scanCounts.pagesRead;
    oldScan_.units.Add(static_cast<int16_t>(kPrimaryFileId), static_cast<uint32_t>(i), page);
    uint8_t type = U8At(page, kTypeOffset);
    int32_t objectId = I32At(page, kObjectIdOffset);
    // The page lies at position i of the primary file: it is page (1, i),
    // whatever file id a damaged or stray header claims.
    PageListEntry entry{kPrimaryFileId, static_cast<uint32_t>(i), type};
    if (IsMappedSystemObject(objectId)) {
      objectPageMap[objectId].push_back(entry);
      ++scanCounts.systemPages;
    }
    if (objectId > 0 && type == kDataPage) {
      dataPageMap[objectId].push_back(entry);
      ++scanCounts.dataPages;
    } else if (objectId > 0 && type == kIamPage) {
      iamPageMap[objectId].push_back(entry);
      oldScan_.iamPages.emplace_back(objectId, entry);
      ++scanCounts.iamPages;
    }
    if ((i + 1) % step == 0) Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(i + 1));
    return true;
  };
  // A data file watched block by block (a check verifying the pages as they
  // are read) is read here; every other medium through its page file.
  if (observer_ && oldPages_->dataFile() != nullptr)
    ScanPositions(*oldPages_->dataFile(), oldBaseOffset, 0, n, visit, &observer_);
  else
    oldPages_->VisitPages(0, n, visit);
  oldScan_.mapped = !stopped && oldScan_.pageCount == n;
  Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(n));
  Emit(events_, ReadEventCode::kMappingDone);
  return scanCounts.systemPages > 0;
}

bool DatabaseReader::MapNewFileIam(const ReadContext& context) {
  const uint64_t n = newPageCount;
  const uint64_t step = ProgressStep(n);
  Emit(events_, ReadEventCode::kProgressRange, 0, static_cast<int64_t>(n));
  Emit(events_, ReadEventCode::kProgressPosition, 0);
  Emit(events_, ReadEventCode::kMappingStarted);
  if (NewPagesAreOldPages()) {
    // The old file's scan read these very pages: its IAM pages are the new
    // file's, taken position by position as the scan would.
    rowUnits_ = std::move(oldScan_.units);
    auto iam = oldScan_.iamPages.begin();
    for (uint64_t i = 0; i <= n; ++i) {
      if (context.StopRequested()) break;
      for (; iam != oldScan_.iamPages.end() && iam->second.page == i; ++iam) iamPageMap[iam->first].push_back(iam->second);
      if ((i + 1) % step == 0) Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(i + 1));
    }
    Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(n));
    Emit(events_, ReadEventCode::kMappingDone);
    return true;
  }
  if (newFile_) newFile_->AdviseSequential();
  rowUnits_.RemoveFile(static_cast<int16_t>(kPrimaryFileId));
  auto visit = [&](uint64_t i, ByteSpan page) {
    if (context.StopRequested()) return false;
    rowUnits_.Add(static_cast<int16_t>(kPrimaryFileId), static_cast<uint32_t>(i), page);
    uint8_t type = U8At(page, kTypeOffset);
    int32_t objectId = I32At(page, kObjectIdOffset);
    if (objectId > 0 && type == kIamPage) {
      iamPageMap[objectId].push_back(PageListEntry{kPrimaryFileId, static_cast<uint32_t>(i), type});
    }
    if ((i + 1) % step == 0) Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(i + 1));
    return true;
  };
  newPages_->VisitPages(0, n, visit);
  Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(n));
  Emit(events_, ReadEventCode::kMappingDone);
  return true;
}

// ---------------------------------------------------------------------------
// Secondary files

void DatabaseReader::MapSecondaryFile(const ReadContext& context, const PageFile& pages, DatabaseFileRow& row,
                                      bool useRowFileId) {
  const auto n = static_cast<uint64_t>(row.pageCount);
  // Entries added by this scan, so that a file id learnt on the way can be
  // given to all of them.
  struct Added {
    PageMap* map;
    int32_t objectId;
    size_t index;
  };
  std::vector<Added> added;
  // The file's pages by unit, given the file id once the scan has learnt it.
  UnitPageIndex units;
  const uint64_t step = ProgressStep(n);
  Emit(events_, ReadEventCode::kProgressRange, 0, static_cast<int64_t>(n));
  Emit(events_, ReadEventCode::kProgressPosition, 0);
  auto visit = [&](uint64_t i, ByteSpan page) {
    if (context.StopRequested()) return false;
    uint8_t type = U8At(page, kTypeOffset);
    int32_t objectId = I32At(page, kObjectIdOffset);
    uint16_t headerFileId = U16At(page, kFileIdOffset);
    uint16_t fileId = useRowFileId ? static_cast<uint16_t>(row.fileId) : headerFileId;
    PageListEntry entry{fileId, static_cast<uint32_t>(i), type};
    units.Add(0, static_cast<uint32_t>(i), page);
    if (IsMappedSecondarySystemObject(objectId)) {
      auto& list = objectPageMap[objectId];
      list.push_back(entry);
      if (!useRowFileId) added.push_back({&objectPageMap, objectId, list.size() - 1});
    }
    if (objectId > 0 && type == kDataPage) {
      auto& list = dataPageMap[objectId];
      list.push_back(entry);
      if (!useRowFileId) added.push_back({&dataPageMap, objectId, list.size() - 1});
      if (!useRowFileId && row.fileId == 0 && headerFileId > 1) row.fileId = headerFileId;
    }
    if ((i + 1) % step == 0) Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(i + 1));
    return true;
  };
  pages.VisitPages(0, n, visit);
  Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(n));
  // Every page of a secondary file is addressed by the file id the file
  // turned out to have.
  if (row.fileId > 1) {
    for (const auto& a : added) (*a.map)[a.objectId][a.index].fileId = static_cast<uint16_t>(row.fileId);
    const auto fileId = static_cast<int16_t>(row.fileId);
    rowUnits_.RemoveFile(fileId);
    for (const auto& [unit, unitPages] : units.units())
      for (UnitPage p : unitPages) {
        p.id.fileId = fileId;
        rowUnits_.Add(p, unit);
      }
  }
}

namespace {
bool HasNdfExtension(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ndf";
}

// The file name after the last separator of a path as SQL Server stored it.
std::string StoredFileName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
}  // namespace

void DatabaseReader::ResolveSecondaryFiles(const ReadContext& context, std::vector<DatabaseFileRow>& files) {
  if (oldBackup_) {
    ResolveBackupFiles(context, files);
    return;
  }
  const std::string folder = SecondaryFileFolder(oldPath);
  if (files.empty()) {
    std::vector<std::filesystem::path> matches;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (!it->is_directory(ec) && HasNdfExtension(it->path())) matches.push_back(it->path());
    }
    std::sort(matches.begin(), matches.end());
    for (const auto& match : matches) {
      if (context.StopRequested()) break;
      DatabaseFileRow row;
      row.physicalName = match.string();
      auto file = ReadOnlyFile::Open(row.physicalName);
      if (!file) continue;
      FileGeometry g = GeometryOf(file->size());
      row.fileSize = static_cast<int64_t>(file->size());
      row.pageCount = static_cast<int64_t>(g.pageCount);
      row.baseOffset = static_cast<int32_t>(g.remainder);
      AlignmentCheck check = CheckAlignment(context, *file, g.pageCount, g.remainder, ReadFileRole::kOld);
      if (check.found) row.baseOffset = static_cast<int32_t>(check.baseOffset);
      MapSecondaryFile(context, DataFilePages(*file, g.pageCount, static_cast<uint64_t>(row.baseOffset)), row, false);
      if (row.fileId > 1) {
        files.push_back(row);
        secondaryFileMap[row.fileId] = row;
      }
    }
    return;
  }

  for (auto& row : files) {
    if (row.fileId <= 1) continue;
    std::string name = StoredFileName(row.physicalName);
    size_t dot = name.find_last_of('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    row.physicalName = folder + (stem.empty() ? name : stem + ".ndf");
  }
  for (auto& row : files) {
    if (context.StopRequested()) break;
    if (row.fileId <= 1) continue;
    auto file = ReadOnlyFile::Open(row.physicalName);
    if (!file) {
      // The transaction log (status bit 0x40) holds no pages of ours.
      if ((row.status & kLogFileStatus) == 0)
        context.Report(DamageReason::kSecondaryFileMissing, static_cast<int16_t>(row.fileId), -1);
      continue;
    }
    FileGeometry g = GeometryOf(file->size());
    row.fileSize = static_cast<int64_t>(file->size());
    row.pageCount = static_cast<int64_t>(g.pageCount);
    row.baseOffset = static_cast<int32_t>(g.remainder);
    secondaryFileMap[row.fileId] = row;
    MapSecondaryFile(context, DataFilePages(*file, g.pageCount, static_cast<uint64_t>(row.baseOffset)), row, true);
  }
}

// The files of a backup are the file ids it holds pages of; one that
// sysfiles1 names and the backup lacks is missing like a data file.
void DatabaseReader::ResolveBackupFiles(const ReadContext& context, std::vector<DatabaseFileRow>& files) {
  const std::vector<int16_t> held = oldBackup_->fileIds();
  auto holds = [&](int32_t id) { return std::find(held.begin(), held.end(), id) != held.end(); };
  if (files.empty()) {
    for (int16_t id : held) {
      if (id <= 1) continue;
      DatabaseFileRow row;
      row.fileId = id;
      row.physicalName = oldPath;
      files.push_back(row);
    }
  }
  for (auto& row : files) {
    if (context.StopRequested()) break;
    if (row.fileId <= 1) continue;
    if (!holds(row.fileId)) {
      if ((row.status & kLogFileStatus) == 0)
        context.Report(DamageReason::kSecondaryFileMissing, static_cast<int16_t>(row.fileId), -1);
      continue;
    }
    std::unique_ptr<PageFile> pages = oldBackup_->FilePages(static_cast<int16_t>(row.fileId));
    row.pageCount = static_cast<int64_t>(pages->pageCount());
    row.fileSize = row.pageCount * kPageSize;
    row.baseOffset = 0;
    secondaryFileMap[row.fileId] = row;
    MapSecondaryFile(context, *pages, row, true);
    std::lock_guard lock(secondaryMutex_);
    secondaryPages_[row.fileId] = std::move(pages);
  }
}

// ---------------------------------------------------------------------------
// Page reads

uint64_t DatabaseReader::PageCountOf(int16_t fileId) const {
  if (fileId == 0 || fileId == 1) return oldPageCount;
  auto it = secondaryFileMap.find(fileId);
  return it == secondaryFileMap.end() ? 0 : static_cast<uint64_t>(it->second.pageCount);
}

const PageFile* DatabaseReader::PagesFor(int16_t fileId, PageSource source) const {
  if (fileId < 1) return nullptr;
  if (fileId == 1) return source == PageSource::kOldFile ? oldPages_.get() : newPages_.get();
  std::lock_guard lock(secondaryMutex_);
  auto made = secondaryPages_.find(fileId);
  if (made != secondaryPages_.end()) return made->second.get();
  auto row = secondaryFileMap.find(fileId);
  if (row == secondaryFileMap.end() || row->second.physicalName.empty()) return nullptr;
  auto& open = secondaryFiles_[fileId];
  if (!open) open = ReadOnlyFile::Open(row->second.physicalName);
  if (!open) return nullptr;
  auto& pages = secondaryPages_[fileId];
  pages = std::make_unique<DataFilePages>(*open, static_cast<uint64_t>(row->second.pageCount),
                                          static_cast<uint64_t>(row->second.baseOffset));
  return pages.get();
}

bool DatabaseReader::ReadInto(PageId id, PageSource source, int32_t smallestPage, std::span<uint8_t> out) const {
  if (id.page < smallestPage) return false;
  const PageFile* pages = PagesFor(id.fileId, source);
  return pages != nullptr && pages->ReadPage(static_cast<uint64_t>(id.page), out);
}

std::optional<std::vector<uint8_t>> DatabaseReader::ReadPageBytes(PageId id, PageSource source, int32_t smallestPage,
                                                                  size_t bufferSize) const {
  std::vector<uint8_t> buffer(bufferSize);
  if (!ReadInto(id, source, smallestPage, buffer)) return std::nullopt;
  return buffer;
}

bool DatabaseReader::ScanFilePages(const ReadContext& context, int16_t fileId, uint64_t first, uint64_t count,
                                   const std::function<bool(uint64_t, ByteSpan)>& visit) const {
  const PageFile* pages = PagesFor(fileId, context.source);
  if (pages == nullptr) return false;
  if (count == 0) return true;
  if (const ReadOnlyFile* file = pages->dataFile()) file->AdviseSequential();
  auto each = [&](uint64_t position, ByteSpan page) { return visit(position, page); };
  pages->VisitPages(first, first + count - 1, each);
  return true;
}

std::optional<std::vector<uint8_t>> DatabaseReader::ReadRawPage(const ReadContext& context, PageId id) const {
  return ReadPageBytes(id, context.source, 1, kPageSize + 1);
}

std::optional<std::vector<uint8_t>> DatabaseReader::ReadFilePage(const ReadContext& context, PageId id) const {
  return ReadPageBytes(id, context.source, 0, kPageSize);
}

std::optional<CPage_Header> DatabaseReader::ReadPageHeader(const ReadContext& context, PageId id) const {
  std::array<uint8_t, kPageSize> bytes;
  if (!ReadInto(id, context.source, 1, bytes)) return std::nullopt;
  return DecodeAndRepairHeader(std::span<uint8_t>(bytes.data(), kPageSize));
}

std::unique_ptr<CDataPage> DatabaseReader::ReadDataPage(const ReadContext& context, PageId id) {
  auto bytes = ReadPageBytes(id, context.source, 1, kPageSize);
  if (!bytes) return nullptr;
  const uint8_t faults = PageFaults(*bytes, id);
  auto page = std::make_unique<CDataPage>(std::move(*bytes), this);
  page->position = id;
  page->faults = faults;
  return page;
}

std::unique_ptr<CDataPage> DatabaseReader::ReadCatalogPage(PageId id) {
  auto bytes = ReadPageBytes(id, PageSource::kOldFile, 0, kPageSize);
  if (!bytes) return nullptr;
  return std::make_unique<CDataPage>(std::move(*bytes), this);
}

std::unique_ptr<IamPage> DatabaseReader::ReadIamPage(const ReadContext& context, PageId id) {
  auto bytes = ReadRawPage(context, id);
  if (!bytes) return nullptr;
  return std::make_unique<IamPage>(std::move(*bytes), this);
}

std::shared_ptr<const TextMixPage> DatabaseReader::ReadTextMixPage(const ReadContext& context, PageId id) {
  const PageSource source = context.source;
  {
    std::lock_guard<std::mutex> lock(textCacheMutex_);
    for (const auto& entry : textCache_)
      if (entry.id == id && entry.source == source) return entry.page;
  }
  auto bytes = ReadRawPage(context, id);
  if (!bytes) return nullptr;
  const int32_t claimed = I32At(*bytes, 32);
  if (claimed != id.page) {
    // The page here names another number: the file may be shifted by the
    // difference. The page at the shifted position is taken only when it
    // carries the number asked for.
    int64_t shifted = 2 * static_cast<int64_t>(id.page) - claimed;
    if (shifted >= 1 && shifted <= INT32_MAX) {
      PageId candidate{id.fileId, static_cast<int32_t>(shifted)};
      auto there = ReadRawPage(context, candidate);
      if (there && I32At(*there, 32) == id.page) bytes = std::move(there);
    }
  }
  const uint8_t faults = PageFaults(*bytes, id);
  auto built = std::make_shared<TextMixPage>(std::move(*bytes), this);
  built->position = id;
  built->faults = faults;
  std::shared_ptr<const TextMixPage> page = std::move(built);
  std::lock_guard<std::mutex> lock(textCacheMutex_);
  if (textCache_.size() < kTextPageCacheSize) {
    textCache_.push_back({id, source, page});
  } else {
    textCache_[textCacheNext_] = {id, source, page};
    textCacheNext_ = (textCacheNext_ + 1) % kTextPageCacheSize;
  }
  return page;
}

}  // namespace pagewright
