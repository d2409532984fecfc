// The open database: the old (backup) file, the new (damaged) file, their
// secondary files, and the page maps a scan of the old file produces.
//
// Either file may be a data file or a native backup (found by its content,
// whatever its name): the pages of each database file come from a PageFile,
// and everything above reads them by page id alone.
//
// Every page is addressed by its position in its file: the number of whole
// 8192-byte blocks between the file's base offset and the page. A file whose
// size is not a multiple of 8192 may carry its pages either from offset 0 or
// shifted by the remainder; the corruption check decides which.
#ifndef PAGEWRIGHT_PAGESTORE_DATABASE_READER_H_
#define PAGEWRIGHT_PAGESTORE_DATABASE_READER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pagestore/backup_pages.h"
#include "pagestore/file_access.h"
#include "pagestore/page_file.h"
#include "pagestore/page_header.h"
#include "pagestore/page_id.h"
#include "pagestore/pages.h"
#include "pagestore/unit_pages.h"
#include "state/read_context.h"
#include "state/read_events.h"

namespace pagewright {

// Ordered map from the object id in the page header to the pages carrying it,
// in the order the scans met them.
using PageMap = std::map<int32_t, std::vector<PageListEntry>>;

// One database file as `sysfiles1` names it; the page store fills the size
// fields when it finds and maps the file.
struct DatabaseFileRow {
  int32_t status = 0;
  int32_t fileId = 0;
  std::string logicalName;
  std::string physicalName;
  int64_t fileSize = 0;
  int64_t pageCount = 0;
  int32_t baseOffset = 0;  // bytes before position 0
};

// System object ids whose pages the old-file scan registers in ObjectPageMap.
// Object id 64 (sysclsobjs) is registered too, so that objects get their
// schema names.
bool IsMappedSystemObject(int32_t objectId);
// The shorter list used for secondary files.
bool IsMappedSecondarySystemObject(int32_t objectId);

// Result of the corruption check: whether a page was found at its own
// position, and in which alignment.
struct AlignmentCheck {
  bool found = false;
  uint64_t baseOffset = 0;  // the alignment in which it was found
};

class DatabaseReader {
 public:
  // Loads the three page maps from a snapshot in place of the old-file
  // mapping scan; returns false when the snapshot could not be read.
  using SnapshotMapLoader = std::function<bool(DatabaseReader&)>;

  // Sees the old file's bytes as the mapping scan reads them, so that a
  // survey of every page (the check) needs no second read of the file:
  // called with the position of a block's first page and the block (whole
  // pages, as they lie in the file; past its end zero). A block stays valid
  // until kObservedBlocksKept more blocks have been handed over, so the
  // observer may pass it to another thread; the scan's end is told by a
  // call with an empty block, after which no block may be touched.
  using BlockObserver = std::function<void(uint64_t firstPosition, ByteSpan block)>;
  static constexpr size_t kObservedBlocksKept = 3;

  // Builds a reader and runs the open sequence; always returns the reader,
  // with openSucceeded() telling the outcome. Progress and failures go to
  // `events` (kept for the secondary-file scans); `context` gives the stop
  // token. With a snapshot loader the old file's page maps come from the
  // snapshot instead of a mapping scan. `backup` says which set of a backup
  // to read and its other pieces.
  static std::unique_ptr<DatabaseReader> OpenDatabase(const ReadContext& context, const std::string& oldPath,
                                                      const std::string& newPath, ReadEventSink* events,
                                                      const SnapshotMapLoader& snapshotLoader = {},
                                                      const BackupChoice& backup = {},
                                                      const BlockObserver& observer = {});
  ~DatabaseReader();

  bool openSucceeded() const { return openSucceeded_; }
  ReadEventSink* events() const { return events_; }
  // The backup the old (or else the new) file is, or null.
  const BackupPages* backup() const { return oldBackup_ ? oldBackup_.get() : newBackup_.get(); }
  // Why a backup named as either file could not be read.
  const std::optional<BackupProblem>& backupProblem() const { return backupProblem_; }

  // --- page reads (none when the page cannot be read) ----------------------
  // File id 1 names the file the context's page source says.
  // 8193 zero-filled bytes holding the page.
  std::optional<std::vector<uint8_t>> ReadRawPage(const ReadContext& context, PageId id) const;
  std::optional<CPage_Header> ReadPageHeader(const ReadContext& context, PageId id) const;
  // The 8192 bytes at a position as they lie in the file, the file header
  // page (0) included.
  std::optional<std::vector<uint8_t>> ReadFilePage(const ReadContext& context, PageId id) const;
  // Visits positions first .. first + count - 1 of one file (file id 1 as
  // the context's page source says) in position order, reading the file
  // front to back in 1 MiB blocks; each page is handed over as it lies in
  // the file, valid only during the call. `visit` returns false to stop.
  // False when the file cannot be read.
  bool ScanFilePages(const ReadContext& context, int16_t fileId, uint64_t first, uint64_t count,
                     const std::function<bool(uint64_t, ByteSpan)>& visit) const;
  // Header and slot table of a data page; the record layer parses records.
  std::unique_ptr<CDataPage> ReadDataPage(const ReadContext& context, PageId id);
  // Like ReadDataPage, but file id 1 is always the old file and page 0 (the
  // file header page) may be read.
  std::unique_ptr<CDataPage> ReadCatalogPage(PageId id);
  // Text/image page p; when p's header claims another page number c the file
  // is taken to be shifted by c - p pages and position 2p - c is read,
  // provided the page found there carries number p. The page is shared: the
  // last pages read are kept and handed out again.
  std::shared_ptr<const TextMixPage> ReadTextMixPage(const ReadContext& context, PageId id);
  // An IAM page with its extent bitmap and header decoded.
  std::unique_ptr<class IamPage> ReadIamPage(const ReadContext& context, PageId id);

  // Finds, checks and maps the secondary files: those `files` names (looked
  // for in the old file's folder with the extension ".ndf"), or, when the
  // list is empty, every .ndf file in that folder. A named file that is not
  // found is reported as damage.
  void ResolveSecondaryFiles(const ReadContext& context, std::vector<DatabaseFileRow>& files);

  // Whether file id 1 read from `source` gives the very pages the old
  // file's mapping scan handed to its block observer, position for
  // position (what an observer kept of them stands for a read).
  bool ReadsScannedFile(PageSource source) const;

  // Page count of file id 1 (old file) or of a secondary file; 0 when unknown.
  uint64_t PageCountOf(int16_t fileId) const;

  // --- state read by the other layers --------------------------------------
  uint64_t recordedSize = 0;
  uint64_t oldPageCount = 0;
  uint64_t newPageCount = 0;
  uint64_t oldBaseOffset = 0;
  uint64_t newBaseOffset = 0;
  uint64_t oldExtentCount = 0;
  std::string oldPath;
  std::string newPath;
  std::string databaseName;
  PageMap objectPageMap;
  PageMap dataPageMap;
  PageMap iamPageMap;
  std::map<int32_t, DatabaseFileRow> secondaryFileMap;
  // The pages table rows are read from (the new file and the secondary
  // files) by the allocation unit their header names, as the mapping scans
  // met them.
  const UnitPageIndex& rowUnits() const { return rowUnits_; }

  // Counts of what the last mapping scan of the old file registered.
  struct ScanCounts {
    uint64_t pagesRead = 0;
    uint64_t systemPages = 0;
    uint64_t dataPages = 0;
    uint64_t iamPages = 0;
  } scanCounts;

  // Runs the corruption check on one file (exposed for tests and tools).
  AlignmentCheck CheckAlignment(const ReadContext& context, const ReadOnlyFile& file, uint64_t pageCount,
                                uint64_t remainder, ReadFileRole role);

 private:
  explicit DatabaseReader(ReadEventSink* events) : events_(events) {}

  // The pages file id `fileId` names for a read from `source`.
  const PageFile* PagesFor(int16_t fileId, PageSource source) const;
  bool ReadInto(PageId id, PageSource source, int32_t smallestPage, std::span<uint8_t> out) const;
  std::optional<std::vector<uint8_t>> ReadPageBytes(PageId id, PageSource source, int32_t smallestPage,
                                                    size_t bufferSize) const;
  // Opens the old or new file as a backup; false (and the problem kept)
  // when it cannot be read.
  bool OpenBackup(const ReadContext& context, const std::string& path, const BackupChoice& choice, bool asOld);
  void ResolveBackupFiles(const ReadContext& context, std::vector<DatabaseFileRow>& files);

  bool MapOldFile(const ReadContext& context);
  bool MapNewFileIam(const ReadContext& context);
  void MapSecondaryFile(const ReadContext& context, const PageFile& pages, DatabaseFileRow& row, bool useRowFileId);

  // What the old file's alignment check and mapping scan found, so that the
  // same file opened as the new file (the usual case: one damaged file for
  // both) is not read a second time. Only whole passes are kept: one a stop
  // request cut short is run again.
  struct OldFileScan {
    uint64_t pageCount = 0;
    // Alignment check passes by base offset: the position of the first
    // page carrying its own number, or pageCount + 1 when none does.
    std::map<uint64_t, uint64_t> checkPasses;
    bool mapped = false;  // the mapping scan read every position
    uint64_t mapBaseOffset = 0;
    std::vector<std::pair<int32_t, PageListEntry>> iamPages;  // in position order
    UnitPageIndex units;  // the primary file's pages by unit
  };
  bool SameAsOldFile(const ReadOnlyFile& file) const { return oldFile_ && oldFile_->SameFileAs(file); }
  // Whether the new file's pages are the very pages the old file's mapping
  // scan read.
  bool NewPagesAreOldPages() const;

  ReadEventSink* events_;
  OldFileScan oldScan_;
  std::unique_ptr<ReadOnlyFile> oldFile_;
  std::unique_ptr<ReadOnlyFile> newFile_;
  std::shared_ptr<BackupPages> oldBackup_;
  std::shared_ptr<BackupPages> newBackup_;
  std::optional<BackupProblem> backupProblem_;
  std::unique_ptr<PageFile> oldPages_;
  std::unique_ptr<PageFile> newPages_;
  // Secondary files stay open once opened, keyed by file id; those of a
  // backup are its pages of that file id.
  mutable std::mutex secondaryMutex_;
  mutable std::map<int32_t, std::unique_ptr<ReadOnlyFile>> secondaryFiles_;
  mutable std::map<int32_t, std::unique_ptr<PageFile>> secondaryPages_;
  bool openSucceeded_ = false;
  SnapshotMapLoader snapshotLoader_;
  UnitPageIndex rowUnits_;
  BlockObserver observer_;

  // Text pages read lately. Text mix pages hold the large-value fragments of
  // many neighbouring rows, so paging through a table asks for the same few
  // pages again and again. Keyed by page and by which file file id 1 meant,
  // since that changes once a scan completes.
  struct CachedTextPage {
    PageId id{0, 0};
    PageSource source = PageSource::kOldFile;
    std::shared_ptr<const TextMixPage> page;
  };
  static constexpr size_t kTextPageCacheSize = 64;
  std::mutex textCacheMutex_;
  std::vector<CachedTextPage> textCache_;
  size_t textCacheNext_ = 0;
};

// Size split of a file: whole pages and the bytes after them.
struct FileGeometry {
  uint64_t pageCount = 0;
  uint64_t remainder = 0;
};
constexpr FileGeometry GeometryOf(uint64_t size) { return {size / kPageSize, size % kPageSize}; }

// What opening `path` as a database file would meet, found before the open
// sequence runs so that every front end can say it in its own words.
enum class DatabaseFileProblem {
  kNone,
  kMissing,
  kDirectory,
  kNotRegular,     // a pipe, device or socket: never opened
  kCannotOpen,     // the system refused (the reason is its own)
  kEmpty,
  kShorterThanPage,
  kNoSystemPage,   // no page carries a system table's object id: not a database file
};
// Reads as little as it can: a database file shows a system table's page
// within its first few pages, a file that is none is read to its end. The
// verdict is the open sequence's: its mapping scan fails exactly when no
// page of the alignment it chooses carries a system table's id.
// `systemReason` receives the system's words for kCannotOpen.
DatabaseFileProblem ProbeDatabaseFile(const std::string& path, std::string* systemReason = nullptr);

// The folder secondary files are looked for in: the old path up to and
// including its last separator ('\\' or '/'; doubled backslashes count once).
std::string SecondaryFileFolder(const std::string& oldPath);

}  // namespace pagewright

#endif  // PAGEWRIGHT_PAGESTORE_DATABASE_READER_H_
