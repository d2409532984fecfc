// The backup harness: any byte string is a backup file, walked, indexed and
// read the way the commands read one — the backup_fuzz target runs it.
//
// Input: the whole file. The harness walks its tape-format blocks, opens it
// as the database (file id 1 and every other file it holds), builds the
// catalog, reads every page held and every page the catalog's allocation
// units name. Besides "no crash", it checks that every data stream found
// lies inside the file, that the page index holds no more pages than the
// streams carry, and that every page held reads back.
#ifndef PAGEWRIGHT_FUZZ_HARNESS_BACKUP_HARNESS_H_
#define PAGEWRIGHT_FUZZ_HARNESS_BACKUP_HARNESS_H_

#include <cstdint>
#include <span>
#include <vector>

#include "harness/fuzz_invariants.h"
#include "harness/seed_input.h"

namespace pagewright::fuzz {

Violations RunBackupHarness(std::span<const uint8_t> input);

// Backups the builder writes of a small database: one full set, a striped
// set's first stripe, and a file of three sets (full, differential, log).
std::vector<SeedInput> BackupSeeds();

}  // namespace pagewright::fuzz

#endif  // PAGEWRIGHT_FUZZ_HARNESS_BACKUP_HARNESS_H_
