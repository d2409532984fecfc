// libFuzzer target: any byte string is a backup file (see
// harness/backup_harness.h). The tape-format walk, the page index, the open
// sequence and the catalog must stay in bounds and end.
#include <cstddef>
#include <cstdint>

#include "harness/backup_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pagewright::fuzz::AbortOnViolations(pagewright::fuzz::RunBackupHarness({data, size}), "backup_fuzz");
  return 0;
}
