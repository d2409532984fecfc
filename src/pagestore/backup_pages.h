// A native backup as a source of pages: where every page of every database
// file lies in the backup's files.
//
// The index is built once, by one sequential pass over the data streams of
// the chosen backup set (over all its stripes), then over each differential
// in order; a later copy of a page replaces an earlier one. Pages are placed
// extent by extent: a data stream holds whole extents, so the eight pages of
// an extent lie together, and the page ids their headers carry elect the
// extent's place (a page whose own header is damaged or holds leftovers of
// unused space still lies at its position in the extent). Only runs of
// extents are kept, never page bytes.
#ifndef PAGEWRIGHT_PAGESTORE_BACKUP_PAGES_H_
#define PAGEWRIGHT_PAGESTORE_BACKUP_PAGES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pagestore/backup_media.h"
#include "pagestore/page_file.h"
#include "state/read_context.h"
#include "state/read_events.h"

namespace pagewright {

// Which backup set to read and the other pieces that belong to it.
struct BackupChoice {
  int set = 0;                              // 1-based; 0: the last full backup
  std::vector<std::string> stripes;         // the other files of a striped media set
  std::vector<std::string> differentials;   // laid over the full backup, in this order
};

// Why a backup cannot be read.
enum class BackupProblemKind : uint8_t {
  kCannotOpen,            // path: a piece that cannot be opened
  kNotBackup,             // path: a piece that is no backup
  kNoSuchSet,             // number: the set asked for; count: the sets the file holds
  kNoBaseBackup,          // the file holds no full backup (count: its sets)
  kDifferentialOnly,      // number: the set is a differential and no full was given
  kLogOnly,               // number: a log backup holds no pages
  kNotDifferential,       // path: a --differential file holding no differential
  kOtherBase,             // path: a differential of another full backup
  kOtherMediaSet,         // path: a stripe of another media set
  kCompressed,            // number: the set; detail: the algorithm
  kEncrypted,             // number: the set; detail: the encryption
};

struct BackupProblem {
  BackupProblemKind kind = BackupProblemKind::kNotBackup;
  std::string path;
  int64_t number = 0;
  int64_t count = 0;
  std::string detail;
};

// What reading the backup lost, for the damage account.
struct BackupLosses {
  uint64_t missingBytes = 0;     // data declared by streams the files cut short
  uint64_t unplacedPages = 0;    // pages of extents no page header could place
  uint64_t skippedBytes = 0;     // passed over after damaged tape-format headers
  std::vector<int> missingStripes;  // family numbers of stripes not given
  bool incomplete = false;       // a set's end block is missing
  bool any() const { return missingBytes || unplacedPages || skippedBytes || !missingStripes.empty() || incomplete; }
};

class BackupPages : public std::enable_shared_from_this<BackupPages> {
 public:
  // Reads the media of `path` (and of the pieces `choice` names), picks the
  // set and builds the page index. Null with `problem` filled when the
  // backup cannot be read. Progress goes to `events` as a check of the file.
  static std::shared_ptr<BackupPages> Open(const std::string& path, const BackupChoice& choice,
                                           const ReadContext& context, ReadEventSink* events,
                                           BackupProblem* problem);
  ~BackupPages();

  const BackupMedia& media() const { return media_; }
  const BackupSet& set() const { return set_; }
  const std::vector<BackupSet>& differentials() const { return differentials_; }
  const BackupLosses& losses() const { return losses_; }
  // Every file read: the backup, its stripes and differentials.
  std::vector<std::string> paths() const;

  // File ids the backup holds pages of, ascending.
  std::vector<int16_t> fileIds() const;
  // Highest page held of a file + 1 (0 for a file it holds nothing of).
  uint64_t PageCount(int16_t fileId) const;
  // Pages held over all files.
  uint64_t HeldPages() const;
  // The pages of one file as a page source (held by the returned object).
  std::unique_ptr<PageFile> FilePages(int16_t fileId) const;

  struct Run {
    uint32_t firstPage = 0;
    uint32_t count = 0;
    uint16_t piece = 0;    // index into the files read
    uint64_t offset = 0;   // of the first page in that file
  };
  // Runs of one file, ascending and disjoint.
  const std::vector<Run>& RunsOf(int16_t fileId) const;

 private:
  BackupPages() = default;
  friend class BackupFilePages;
  friend class BackupIndexBuilder;
  friend class BackupAssembly;

  BackupMedia media_;
  BackupSet set_;
  std::vector<BackupSet> differentials_;
  BackupLosses losses_;
  std::vector<std::unique_ptr<ReadOnlyFile>> pieces_;
  std::map<int16_t, std::vector<Run>> runs_;
};

}  // namespace pagewright

#endif  // PAGEWRIGHT_PAGESTORE_BACKUP_PAGES_H_
