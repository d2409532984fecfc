#include "records/table_layout.h"

#include <algorithm>

namespace pagewright {

const char* LayoutSourceText(LayoutSource source) {
  switch (source) {
    case LayoutSource::kCatalog: return "catalog";
    case LayoutSource::kCatalogRemnants: return "catalog remnants";
    case LayoutSource::kOlderCopy: return "older copy";
    case LayoutSource::kCreationScript: return "creation script";
    case LayoutSource::kInferred: return "inferred";
  }
  return "unknown";
}

const char* RecordFitText(RecordFit fit) {
  switch (fit) {
    case RecordFit::kFits: return "fits";
    case RecordFit::kColumnCount: return "column count";
    case RecordFit::kFixedLength: return "fixed part length";
    case RecordFit::kVariableCount: return "variable column count";
  }
  return "unknown";
}

int32_t RecordShape::FixedEndFor(int32_t k) const {
  int32_t end = 4;
  for (const Column& c : columns)
    if (!c.variable && c.position <= k) end = std::max(end, c.fixedEnd);
  return end;
}

int32_t RecordShape::VariableLimitFor(int32_t k) const {
  int32_t n = 0;
  for (const Column& c : columns)
    if (c.variable && c.position <= k) ++n;
  return n;
}

RecordFit FitRecord(const CPrimaryRecord& record, const RecordShape& shape) {
  if (!shape.known) return RecordFit::kFits;
  const int32_t k = record.columnCount;
  if (k < 1 || k > shape.physicalColumns) return RecordFit::kColumnCount;
  if (record.status.compressed) return RecordFit::kFits;
  // A forwarding stub whose forwarded record could not be read keeps its
  // row's place; its loss is reported where the stub is followed.
  if (record.fixedLength == kUnreadableForward) return RecordFit::kFits;
  if (record.fixedLength + 4 != shape.FixedEndFor(k)) return RecordFit::kFixedLength;
  // A forwarded record carries the address of its stub as one more
  // variable value; a table with sparse columns keeps them in one more.
  int32_t limit = shape.VariableLimitFor(k) + (shape.sparseVector ? 1 : 0) +
                  (record.status.kind == kForwardedRecord ? 1 : 0);
  const int32_t variable = record.status.hasVariableColumns ? record.variableCount : 0;
  if (variable > limit) return RecordFit::kVariableCount;
  return RecordFit::kFits;
}

}  // namespace pagewright
