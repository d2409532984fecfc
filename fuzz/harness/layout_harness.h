// The layout harness: pages of arbitrary bytes through the record layer and
// the layout inference that salvage uses on units whose catalog is lost,
// as the layout_fuzz target and its regression test run it.
//
// Input: up to four pages of 8 KB (the last zero-padded); each is built with
// deleted records shown, and every record the inference can use is sampled.
// The large-value probe answers with bytes of the input itself (a slice
// chosen by the pointer's first bytes), so that off-row values of any
// content are typed.
//
// Checks: the inference ends (it is bounded), and a layout it gives is one
// the records can be read with: a known shape with one column per physical
// column, positions 1..N each once, fixed columns inside the fixed part of
// the records it was inferred from, names well-formed UTF-8, a confidence
// between 0 and 1; every sampled record is checked against the shape.
#ifndef PAGEWRIGHT_FUZZ_HARNESS_LAYOUT_HARNESS_H_
#define PAGEWRIGHT_FUZZ_HARNESS_LAYOUT_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "harness/fuzz_invariants.h"
#include "harness/seed_input.h"

namespace pagewright::fuzz {

struct LayoutHarnessReport {
  size_t records = 0;         // records sampled
  bool inferred = false;      // a layout came back
  size_t columns = 0;         // its columns
  size_t recordsFitting = 0;  // sampled records that fit its shape
  Violations violations;
};

LayoutHarnessReport RunLayoutHarness(std::span<const uint8_t> input);

// Seeds: pages the builder writes for tables of several column kinds.
std::vector<SeedInput> LayoutSeeds();

}  // namespace pagewright::fuzz

#endif  // PAGEWRIGHT_FUZZ_HARNESS_LAYOUT_HARNESS_H_
