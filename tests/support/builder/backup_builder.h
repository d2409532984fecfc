// Writes native backups of the databases the builder makes: the tape-format
// blocks SQL Server writes (media header, set, SQL Server's description of
// the set, data, end of set), with the pages of the chosen extents in the
// data streams, over one or more stripes.
#ifndef PAGEWRIGHT_TESTS_SUPPORT_BUILDER_BACKUP_BUILDER_H_
#define PAGEWRIGHT_TESTS_SUPPORT_BUILDER_BACKUP_BUILDER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pagewright::build {

struct BackupSpec {
  char type = 'D';  // 'D' full, 'I' differential, 'L' log
  std::string databaseName = "Example";
  uint16_t version = 661;
  uint32_t checkpointLsn = 100;      // the set's checkpoint LSN (its first field)
  uint32_t baseLsn = 0;              // of a differential: its full's checkpoint LSN
  int stripes = 1;
  std::array<uint8_t, 16> mediaSetId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint16_t compressionAlgorithm = 0;  // written in the set header when not 0
  uint16_t encryptionAlgorithm = 0;   // written in the data stream header when not 0
  // Extents (8 pages each) copied, ascending; empty: every extent of the
  // data file holding a page that is not all zero.
  std::vector<uint32_t> extents;
};

// The stripe files of one backup set of `dataFile` (the bytes of a primary
// data file, pages from offset 0). Extents go to the stripes in turn.
std::vector<std::vector<uint8_t>> WriteBackup(const std::vector<uint8_t>& dataFile, const BackupSpec& spec);

// Several backups in one file, as BACKUP appends them: the media header
// once, then each set of `sets` (single-stripe, built as WriteBackup does).
std::vector<uint8_t> WriteBackupSets(const std::vector<std::pair<std::vector<uint8_t>, BackupSpec>>& sets);

// The extents in which `after` differs from `before` (pages compared
// position by position; pages past the end of `before` count as changed).
std::vector<uint32_t> ChangedExtents(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

}  // namespace pagewright::build

#endif  // PAGEWRIGHT_TESTS_SUPPORT_BUILDER_BACKUP_BUILDER_H_
