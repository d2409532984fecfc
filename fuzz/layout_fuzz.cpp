// libFuzzer target: pages of arbitrary bytes through the layout inference of
// salvage (see harness/layout_harness.h).
#include <cstddef>
#include <cstdint>

#include "harness/layout_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto report = pagewright::fuzz::RunLayoutHarness({data, size});
  pagewright::fuzz::AbortOnViolations(report.violations, "layout");
  return 0;
}
