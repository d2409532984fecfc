#include "tabledata/fixed_part_split.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace pagewright {

namespace {

constexpr double kMiss = -24.0;          // a value the kind cannot hold
constexpr double kFieldCost = 0.05;      // per column: of two equal splits, the one with fewer columns
constexpr double kBinaryCost = 2.0;      // per column: bytes no kind explains
constexpr int32_t kMaxSplitLength = 2048;
constexpr int64_t kMaxSplitCells = 1 << 20;  // (length + 1) * (columns + 1)
constexpr int32_t kMaxTextWidth = 512;
constexpr int32_t kMaxBinaryWidth = 32;
constexpr double kNegative = -std::numeric_limits<double>::infinity();

// Day numbers of 1940-01-01 and 2100-01-01: datetime counts from 1900,
// date and datetime2 from 0001.
constexpr int64_t kDatetimePlausibleFrom = 14610, kDatetimePlausibleTo = 73415;
constexpr int64_t kDatePlausibleFrom = 708464, kDatePlausibleTo = 766644;
constexpr int64_t kDateLimit = 3652059;             // 9999-12-31 + 1
constexpr uint32_t kTicksPerDay = 25920000;          // datetime: 1/300 s
constexpr uint32_t kTicksPerMinute = 18000;
constexpr int32_t kMinutesPerDay = 1440;

double Log2Count(double range) { return std::log2(range + 1.0); }

bool AllZero(ByteSpan b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
}

uint64_t UnsignedOf(ByteSpan b) {
  uint64_t v = 0;
  for (size_t i = std::min<size_t>(b.size(), 8); i-- > 0;) v = v << 8 | b[i];
  return v;
}

int64_t SignedOf(ByteSpan b) {
  const uint64_t u = UnsignedOf(b);
  const size_t bits = std::min<size_t>(b.size(), 8) * 8;
  if (bits == 64) return static_cast<int64_t>(u);
  const uint64_t sign = uint64_t{1} << (bits - 1);
  return static_cast<int64_t>((u ^ sign) - sign);
}

// Significant digits of the shortest decimal text that reads back as `v`.
template <typename T>
int SignificantDigits(T v) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, v);
  int digits = 0;
  bool leading = true;
  for (char* p = text; p < result.ptr; ++p) {
    if (*p == 'e' || *p == 'E') break;
    if (*p < '0' || *p > '9') continue;
    if (leading && *p == '0') continue;
    leading = false;
    ++digits;
  }
  return std::max(digits, 1);
}

// The bits the values of one column need: each value's distance from the
// column's median. A value hundreds of times farther out than three in four
// of the others (the leftover bytes of a NULL column) is an outlier that
// costs all its `outlierBits`, and only itself.
class Spread {
 public:
  void Add(double v) { values_.push_back(v); }
  size_t size() const { return values_.size(); }
  double Median() {
    if (values_.empty()) return 0;
    scratch_ = values_;
    std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<long>(scratch_.size() / 2), scratch_.end());
    return scratch_[scratch_.size() / 2];
  }
  double TotalBits(double outlierBits) {
    if (values_.empty()) return 0;
    const double median = Median();
    for (size_t i = 0; i < values_.size(); ++i) scratch_[i] = std::fabs(values_[i] - median);
    const size_t quartile = scratch_.size() * 3 / 4;
    std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<long>(quartile), scratch_.end());
    const double limit = 256.0 * std::max(scratch_[quartile], 1.0);
    double bits = 0;
    for (double v : values_) {
      const double d = std::fabs(v - median);
      bits += d > limit ? outlierBits : Log2Count(d);
    }
    return bits;
  }

 private:
  std::vector<double> values_, scratch_;
};

// The values of one candidate column across the records.
class Column {
 public:
  Column(const FixedParts& parts, int32_t offset, int32_t width) : parts_(parts), offset_(offset), width_(width) {}
  size_t size() const { return parts_.size(); }
  ByteSpan At(size_t r) const { return SubSpan(parts_[r], offset_, width_); }
  int32_t width() const { return width_; }

 private:
  const FixedParts& parts_;
  int32_t offset_, width_;
};

// Integers: the bits their spread needs, and half the bits of their size
// past 2^16 (2^24 for eight bytes): counts, keys and amounts are small
// numbers far more often than values near 2^31, which are mostly the bytes
// of two columns read as one.
double IntegerScore(const Column& col, bool isSigned) {
  Spread spread;
  for (size_t r = 0; r < col.size(); ++r) {
    ByteSpan v = col.At(r);
    if (AllZero(v)) continue;
    spread.Add(isSigned ? static_cast<double>(SignedOf(v)) : static_cast<double>(UnsignedOf(v)));
  }
  const double free = col.width() >= 8 ? 24.0 : col.width() >= 4 ? 16.0 : 8.0 * col.width();
  const double size = 0.5 * std::max(0.0, Log2Count(std::fabs(spread.Median())) - free);
  return static_cast<double>(spread.size()) * (8.0 * col.width() - 2.0 - size) - spread.TotalBits(8.0 * col.width());
}

template <typename T, typename U>
double FloatScore(const Column& col, T smallest, T largest, double overhead, std::vector<uint32_t>& misses) {
  double total = 0;
  for (size_t r = 0; r < col.size(); ++r) {
    ByteSpan v = col.At(r);
    if (AllZero(v)) continue;
    U bits = static_cast<U>(UnsignedOf(v));
    T f;
    std::memcpy(&f, &bits, sizeof f);
    const T magnitude = std::fabs(f);
    if (!std::isfinite(f) || magnitude < smallest || magnitude > largest) {
      total += kMiss;
      misses.push_back(static_cast<uint32_t>(r));
      continue;
    }
    total += 8.0 * col.width() - (3.32 * SignificantDigits(f) + overhead);
  }
  return total;
}

// Date and time kinds: each value is a day number and a time count (and a
// zone offset); `plausible` tells the day numbers of real dates.
struct Moment {
  bool valid = false;
  int64_t day = 0;
  uint64_t time = 0;
  int32_t offset = 0;
};

template <typename Decode>
double MomentScore(const Column& col, Decode decode, int64_t plausibleFrom, int64_t plausibleTo, double bonus,
                   double penalty, uint64_t smallTime, std::vector<uint32_t>& missed) {
  Spread days, times, offsets;
  size_t valid = 0, misses = 0;
  double plausibility = 0;
  uint64_t largestTime = 0;
  for (size_t r = 0; r < col.size(); ++r) {
    ByteSpan v = col.At(r);
    if (AllZero(v)) continue;
    const Moment m = decode(v);
    if (!m.valid) {
      ++misses;
      missed.push_back(static_cast<uint32_t>(r));
      continue;
    }
    ++valid;
    days.Add(static_cast<double>(m.day));
    times.Add(static_cast<double>(m.time));
    offsets.Add(m.offset);
    largestTime = std::max(largestTime, m.time);
    plausibility += m.day >= plausibleFrom && m.day <= plausibleTo ? bonus : -penalty;
  }
  const double timeBits = largestTime == 0 ? 0.0 : times.TotalBits(40);
  double total = static_cast<double>(valid) * (8.0 * col.width() - 2.0) - days.TotalBits(24) - timeBits -
                 offsets.TotalBits(16) + plausibility + static_cast<double>(misses) * kMiss;
  // Times of a few seconds past midnight are counters, not times of day.
  if (largestTime > 0 && largestTime < smallTime) total -= 12.0 * static_cast<double>(valid);
  return total;
}

Moment DatetimeOf(ByteSpan v) {
  Moment m;
  const uint32_t ticks = static_cast<uint32_t>(UnsignedOf(v.subspan(0, 4)));
  const int32_t days = static_cast<int32_t>(UnsignedOf(v.subspan(4, 4)));
  m.valid = ticks < kTicksPerDay && days >= -53690 && days <= 2958463;
  m.day = days;
  m.time = ticks;
  return m;
}

Moment SmalldatetimeOf(ByteSpan v) {
  Moment m;
  m.time = UnsignedOf(v.subspan(0, 2));
  m.day = static_cast<int64_t>(UnsignedOf(v.subspan(2, 2)));
  m.valid = m.time < static_cast<uint64_t>(kMinutesPerDay);
  return m;
}

// date, time(n), datetime2(n) and datetimeoffset(n): the time in units of
// 10^-scale seconds in the first bytes, then a 3-byte day number, then (for
// datetimeoffset) the zone offset in minutes.
Moment TemporalOf(ByteSpan v, int32_t timeBytes, int32_t scale, bool hasDate, bool hasOffset) {
  Moment m;
  uint64_t perDay = 86400;
  for (int32_t i = 0; i < scale; ++i) perDay *= 10;
  m.time = timeBytes > 0 ? UnsignedOf(v.subspan(0, static_cast<size_t>(timeBytes))) : 0;
  m.valid = m.time < perDay;
  if (hasDate) {
    m.day = static_cast<int64_t>(UnsignedOf(v.subspan(static_cast<size_t>(timeBytes), 3)));
    m.valid = m.valid && m.day < kDateLimit;
  } else {
    m.day = kDatePlausibleFrom;  // a time alone has no date to judge
  }
  if (hasOffset) {
    m.offset = static_cast<int16_t>(UnsignedOf(v.subspan(static_cast<size_t>(timeBytes) + 3, 2)));
    m.valid = m.valid && m.offset >= -840 && m.offset <= 840;
  }
  return m;
}

int32_t TimeBytesOf(int32_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// decimal and numeric: a sign byte (1 positive, 0 negative), then the
// magnitude, below 10^precision. Columns of negative amounts are rare: each
// negative value costs a few bits more.
double DecimalScore(const Column& col, std::vector<uint32_t>& missed) {
  constexpr double kNegativeCost = 3.0;
  const double limit = std::pow(10.0, col.width() == 5 ? 9 : col.width() == 9 ? 19 : col.width() == 13 ? 28 : 38);
  Spread range;
  size_t valid = 0, misses = 0, negative = 0;
  for (size_t r = 0; r < col.size(); ++r) {
    ByteSpan v = col.At(r);
    if (AllZero(v)) continue;
    double magnitude = 0;
    for (size_t i = v.size(); i-- > 1;) magnitude = magnitude * 256 + v[i];
    if (v[0] > 1 || magnitude >= limit) {
      ++misses;
      missed.push_back(static_cast<uint32_t>(r));
      continue;
    }
    negative += v[0] == 0 ? 1 : 0;
    range.Add(v[0] == 1 ? magnitude : -magnitude);
    ++valid;
  }
  return static_cast<double>(valid) * (8.0 * col.width() - 2.0) - range.TotalBits(8.0 * col.width()) -
         kNegativeCost * static_cast<double>(negative) + static_cast<double>(misses) * kMiss;
}

double GuidScore(const Column& col) {
  size_t versionFour = 0, n = 0;
  for (size_t r = 0; r < col.size(); ++r) {
    ByteSpan v = col.At(r);
    if (AllZero(v)) continue;
    ++n;
    if ((v[7] >> 4) == 4 && (v[8] & 0xC0) == 0x80) ++versionFour;
  }
  // Random bytes are version 4 once in 64; a column of GUIDs made by NEWID()
  // always is.
  return n > 0 && versionFour * 10 >= n * 9 ? 38.0 * static_cast<double>(versionFour) : 0.0;
}

bool PrintableByte(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return true;
  if (b < 0x80) return false;
  return b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D;
}

bool PrintableUnit(uint16_t u) {
  if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return false;
  if (u >= 0xD800 && u < 0xF900) return false;  // surrogates and private use
  return u != 0xFFFE && u != 0xFFFF;
}

struct Candidate {
  int32_t width;
  FieldKind kind;
  int32_t columns;
  double score;  // bits per record
};

// Text candidates at `offset`: char(w) and nchar(w/2) over every width
// that all records holding text there have text for (records whose bytes
// are all zero there hold a NULL).
void TextCandidates(const FixedParts& parts, int32_t offset, int32_t length, double perRecord,
                    std::vector<Candidate>& out) {
  const int32_t room = std::min(length - offset, kMaxTextWidth);
  if (room <= 0) return;
  std::vector<int32_t> textRun(parts.size()), unitRun(parts.size());
  int32_t widest8 = room, widest16 = room;
  for (size_t r = 0; r < parts.size(); ++r) {
    ByteSpan p = parts[r];
    int32_t zeros = 0, text = 0, units = 0;
    while (zeros < room && p[static_cast<size_t>(offset + zeros)] == 0) ++zeros;
    while (text < room && PrintableByte(p[static_cast<size_t>(offset + text)])) ++text;
    while (2 * units + 1 < room && PrintableUnit(U16At(p, offset + 2 * units))) ++units;
    textRun[r] = text;
    unitRun[r] = units;
    widest8 = std::min(widest8, std::max(text, zeros));
    widest16 = std::min(widest16, std::max(2 * units, zeros & ~1));
  }
  // Text costs about four bits a character; the spaces that pad char and
  // nchar values, and a character every record has at that place (a fixed
  // prefix), almost none.
  auto sameEverywhere = [&](const std::vector<int32_t>& run, int32_t need, auto unitAt) {
    bool first = true, same = true;
    uint32_t seen = 0;
    for (size_t r = 0; r < parts.size() && same; ++r) {
      if (run[r] < need) continue;
      const uint32_t u = unitAt(parts[r]);
      same = first || u == seen;
      seen = u;
      first = false;
    }
    return same;
  };
  // Per record: the bits of its text so far, and the same with the fixed
  // characters counted as free (taken when the text is more than one
  // character: a single fixed byte is no text for that alone).
  std::vector<double> plain(parts.size(), 0.0), fixedFree(parts.size(), 0.0);
  for (int32_t w = 1; w <= widest8; ++w) {
    auto byteAt = [&](ByteSpan p) { return static_cast<uint32_t>(p[static_cast<size_t>(offset + w - 1)]); };
    const bool constant = sameEverywhere(textRun, w, byteAt);
    size_t holding = 0;
    double total = 0;
    for (size_t r = 0; r < parts.size(); ++r) {
      if (textRun[r] < w) continue;
      ++holding;
      const double b = byteAt(parts[r]) == ' ' ? 7.0 : 4.0;
      plain[r] += b;
      fixedFree[r] += constant ? 8.0 : b;
      total += w >= 2 ? fixedFree[r] : plain[r];
    }
    if (holding == 0) continue;
    out.push_back({w, FieldKind::kChar, 1, total * perRecord});
  }
  std::fill(plain.begin(), plain.end(), 0.0);
  std::fill(fixedFree.begin(), fixedFree.end(), 0.0);
  std::vector<int32_t> unitBytes(unitRun.size());
  for (size_t r = 0; r < unitRun.size(); ++r) unitBytes[r] = 2 * unitRun[r];
  for (int32_t w = 2; w <= widest16; w += 2) {
    auto unitAt = [&](ByteSpan p) { return static_cast<uint32_t>(U16At(p, offset + w - 2)); };
    const bool constant = sameEverywhere(unitBytes, w, unitAt);
    size_t holding = 0;
    double total = 0;
    for (size_t r = 0; r < parts.size(); ++r) {
      if (unitBytes[r] < w) continue;
      ++holding;
      const uint32_t unit = unitAt(parts[r]);
      const double b = unit == ' ' ? 15.0 : unit < 0x100 ? 12.0 : 6.0;
      plain[r] += b;
      fixedFree[r] += constant ? 16.0 : b;
      total += w >= 4 ? fixedFree[r] : plain[r];
    }
    if (holding == 0) continue;
    out.push_back({w, FieldKind::kNchar, 1, total * perRecord});
  }
}

// Every candidate column starting at `offset`.
std::vector<Candidate> CandidatesAt(const FixedSample& sample, int32_t offset, int32_t length) {
  const FixedParts& parts = sample.parts;
  std::vector<Candidate> out;
  const double perRecord = parts.empty() ? 0.0 : 1.0 / static_cast<double>(parts.size());
  const int32_t room = length - offset;
  // How many zero bytes each record holds from `offset` on: a value of zero
  // bytes (a NULL, a zero) is the one every kind explains best, so it costs
  // the same couple of bits whatever the split and no split gains by hiding
  // zeros inside a wider column.
  std::vector<int32_t> zeroRun(parts.size(), 0);
  std::vector<size_t> zeros(static_cast<size_t>(room) + 1, 0);
  for (size_t r = 0; r < parts.size(); ++r) {
    int32_t run = 0;
    while (run < room && parts[r][static_cast<size_t>(offset + run)] == 0) ++run;
    zeroRun[r] = run;
    ++zeros[static_cast<size_t>(run)];
  }
  for (int32_t w = room - 1; w >= 0; --w) zeros[static_cast<size_t>(w)] += zeros[static_cast<size_t>(w) + 1];
  std::vector<uint32_t> misses;
  // Values the kind cannot hold are forgiven where a null bit explains them:
  // they are a few, every one lies in records that set the bit, and those
  // records hold nothing but zeros or values the kind cannot hold (a NULL
  // column's leftover bytes).
  auto forgiven = [&](int32_t width) {
    // Fewer than the values the kind holds: a column of leftovers is none.
    const size_t nonzero = parts.size() - zeros[static_cast<size_t>(width)];
    if (misses.empty() || misses.size() * 2 > nonzero) return 0.0;
    std::sort(misses.begin(), misses.end());
    for (const std::vector<uint32_t>& set : sample.nullSets) {
      if (!std::includes(set.begin(), set.end(), misses.begin(), misses.end())) continue;
      size_t empty = 0;
      for (uint32_t r : set) empty += zeroRun[r] >= width || std::binary_search(misses.begin(), misses.end(), r) ? 1 : 0;
      if (empty * 10 >= set.size() * 9) return static_cast<double>(misses.size()) * (8.0 * width - 2.0 - kMiss);
    }
    return 0.0;
  };
  // `rarity`: bits each value of a kind seldom used costs beyond the others.
  auto add = [&](int32_t width, FieldKind kind, double total, int32_t columns = 1, double rarity = 0.0) {
    if (width > room) return;
    const double nonzero = static_cast<double>(parts.size() - zeros[static_cast<size_t>(width)]);
    total += forgiven(width) - rarity * nonzero + static_cast<double>(zeros[static_cast<size_t>(width)]) * (8.0 * width - 2.0);
    misses.clear();
    out.push_back({width, kind, columns, total * perRecord});
  };
  auto column = [&](int32_t width) { return Column(parts, offset, std::min(width, room)); };
  if (room >= 1) {
    const Column c = column(1);
    add(1, FieldKind::kTinyint, IntegerScore(c, false));
    // A byte of bit columns: the first bit column is bit 0. The top bit may
    // be set in every record of a table whose bit columns use fewer (seen on
    // AdventureWorks' Customer): a bit the same everywhere is no column.
    uint8_t used = 0, always = 0xFF;
    size_t nonzero = 0;
    for (size_t r = 0; r < c.size(); ++r) {
      const uint8_t b = c.At(r)[0];
      used |= b;
      always &= b;
      nonzero += b != 0 ? 1 : 0;
    }
    const bool strayTop = c.size() > 0 && (always & 0x80) != 0;
    const uint8_t columnBits = strayTop ? static_cast<uint8_t>(used & 0x7F) : used;
    for (int32_t k = std::max(1, static_cast<int32_t>(std::bit_width(columnBits))); k <= 8; ++k) {
      if (strayTop && k == 8) continue;
      add(1, FieldKind::kBits, static_cast<double>(nonzero) * (8.0 - k - (strayTop ? 0.5 : 0.0)), k);
    }
  }
  if (room >= 2) add(2, FieldKind::kSmallint, IntegerScore(column(2), true));
  if (room >= 3) {
    add(3, FieldKind::kDate,
        MomentScore(column(3), [](ByteSpan v) { return TemporalOf(v, 0, 0, true, false); }, kDatePlausibleFrom,
                    kDatePlausibleTo, 6.0, 16.0, 0, misses),
        1, 1.0);
  }
  if (room >= 4) {
    const Column c = column(4);
    add(4, FieldKind::kInt, IntegerScore(c, true));
    add(4, FieldKind::kReal, FloatScore<float, uint32_t>(c, 1e-30f, 1e30f, 5.0, misses));
    add(4, FieldKind::kSmalldatetime,
        MomentScore(c, SmalldatetimeOf, kDatetimePlausibleFrom, 65535, 0.0, 16.0, 0, misses), 1, 4.0);
  }
  if (room >= 5) {
    add(5, FieldKind::kDecimal, DecimalScore(column(5), misses));
    add(5, FieldKind::kTime,
        MomentScore(column(5), [](ByteSpan v) { return TemporalOf(v, 5, 7, false, false); }, 0,
                    std::numeric_limits<int64_t>::max(), 0.0, 0.0, 0, misses),
        1, 6.0);
  }
  for (int32_t scale : {2, 4, 7}) {
    const int32_t width = TimeBytesOf(scale) + 3;
    if (room < width) continue;
    add(width, FieldKind::kDatetime2,
        MomentScore(column(width), [&](ByteSpan v) { return TemporalOf(v, TimeBytesOf(scale), scale, true, false); },
                    kDatePlausibleFrom, kDatePlausibleTo, 6.0, 16.0, 0, misses),
        1, scale == 7 ? 1.0 : 3.0);
  }
  if (room >= 8) {
    const Column c = column(8);
    add(8, FieldKind::kEightByteInteger, IntegerScore(c, true));
    add(8, FieldKind::kFloat, FloatScore<double, uint64_t>(c, 1e-100, 1e100, 7.0, misses));
    add(8, FieldKind::kDatetime,
        MomentScore(c, DatetimeOf, kDatetimePlausibleFrom, kDatetimePlausibleTo, 6.0, 16.0, kTicksPerMinute, misses));
  }
  for (int32_t width : {9, 13, 17})
    if (room >= width) add(width, FieldKind::kDecimal, DecimalScore(column(width), misses), 1, width == 9 ? 0.0 : 4.0);
  if (room >= 10) {
    add(10, FieldKind::kDatetimeOffset,
        MomentScore(column(10), [](ByteSpan v) { return TemporalOf(v, 5, 7, true, true); }, kDatePlausibleFrom,
                    kDatePlausibleTo, 4.0, 16.0, 0, misses),
        1, 2.0);
  }
  if (room >= 16) add(16, FieldKind::kGuid, GuidScore(column(16)));
  const size_t typed = out.size();
  TextCandidates(parts, offset, length, perRecord, out);
  for (int32_t w = 1; w <= std::min(room, kMaxBinaryWidth); ++w) out.push_back({w, FieldKind::kBinary, 1, -kBinaryCost});
  if (room > kMaxBinaryWidth) out.push_back({room, FieldKind::kBinary, 1, -kBinaryCost});
  for (size_t i = 0; i < out.size(); ++i) {
    Candidate& c = out[i];
    if (i >= typed) c.score += static_cast<double>(zeros[static_cast<size_t>(c.width)]) * (8.0 * c.width - 2.0) * perRecord;
    c.score -= kFieldCost * c.columns;
  }
  return out;
}

// Whether an eight-byte integer column holds money: amounts are not dense
// runs of distinct numbers (identities) and stay within money's range of
// real use.
bool LooksLikeMoney(const FixedParts& parts, const FixedField& field) {
  std::vector<int64_t> values;
  for (ByteSpan p : parts) {
    ByteSpan v = SubSpan(p, field.offset, 8);
    if (v.size() == 8 && !AllZero(v)) values.push_back(SignedOf(v));
  }
  if (values.empty()) return false;
  constexpr int64_t kLargestAmount = 100000000000000000;  // 10^13 units, four decimals
  for (int64_t v : values)
    if (v > kLargestAmount || v < -kLargestAmount) return false;
  std::sort(values.begin(), values.end());
  const bool distinct = std::adjacent_find(values.begin(), values.end()) == values.end();
  const long double span = static_cast<long double>(values.back()) - static_cast<long double>(values.front());
  const bool dense = span + 1 <= 4.0L * static_cast<long double>(values.size());
  return !(distinct && dense && values.size() > 1);
}

}  // namespace

bool FieldIsZero(ByteSpan part, const FixedField& field) { return AllZero(SubSpan(part, field.offset, field.width)); }

FixedSplits SplitFixedPartRange(const FixedSample& sample, int32_t length, int32_t fewest, int32_t most) {
  const FixedParts& parts = sample.parts;
  FixedSplits out;
  out.fewest = fewest;
  if (most < fewest || fewest < 0) return out;
  out.byCount.resize(static_cast<size_t>(most - fewest + 1));
  out.scores.assign(out.byCount.size(), kNegative);
  if (length <= 0) {
    if (fewest == 0) {
      out.byCount[0] = std::vector<FixedField>{};
      out.scores[0] = 0;
    }
    return out;
  }
  for (ByteSpan p : parts)
    if (static_cast<int32_t>(p.size()) < length) return out;
  if (length > kMaxSplitLength || static_cast<int64_t>(length + 1) * (most + 1) > kMaxSplitCells) return out;

  std::vector<std::vector<Candidate>> candidates(static_cast<size_t>(length));
  for (int32_t o = 0; o < length; ++o) candidates[static_cast<size_t>(o)] = CandidatesAt(sample, o, length);

  const size_t width = static_cast<size_t>(most) + 1;
  std::vector<double> best((static_cast<size_t>(length) + 1) * width, kNegative);
  struct Step {
    int32_t fromOffset = -1;
    int32_t fromCount = -1;
    int32_t candidate = -1;
  };
  std::vector<Step> steps(best.size());
  best[0] = 0;
  for (int32_t o = 0; o < length; ++o) {
    for (int32_t c = 0; c <= most; ++c) {
      const double here = best[static_cast<size_t>(o) * width + static_cast<size_t>(c)];
      if (here == kNegative) continue;
      const auto& list = candidates[static_cast<size_t>(o)];
      for (size_t k = 0; k < list.size(); ++k) {
        const Candidate& cand = list[k];
        const int32_t to = o + cand.width, count = c + cand.columns;
        if (to > length || count > most) continue;
        const size_t at = static_cast<size_t>(to) * width + static_cast<size_t>(count);
        if (here + cand.score > best[at]) {
          best[at] = here + cand.score;
          steps[at] = Step{o, c, static_cast<int32_t>(k)};
        }
      }
    }
  }
  for (int32_t count = fewest; count <= most; ++count) {
    const size_t end = static_cast<size_t>(length) * width + static_cast<size_t>(count);
    if (best[end] == kNegative) continue;
    std::vector<FixedField> fields;
    for (size_t at = end; at != 0;) {
      const Step s = steps[at];
      const Candidate& cand = candidates[static_cast<size_t>(s.fromOffset)][static_cast<size_t>(s.candidate)];
      FixedField f;
      f.offset = s.fromOffset;
      f.width = cand.width;
      f.kind = cand.kind;
      f.columns = cand.columns;
      f.score = cand.score;
      double rival = kNegative;
      for (const Candidate& other : candidates[static_cast<size_t>(s.fromOffset)])
        if (other.width == cand.width && other.kind != cand.kind && other.kind != FieldKind::kBinary)
          rival = std::max(rival, other.score);
      f.margin = rival == kNegative ? cand.score : cand.score - rival;
      fields.push_back(f);
      at = static_cast<size_t>(s.fromOffset) * width + static_cast<size_t>(s.fromCount);
    }
    std::reverse(fields.begin(), fields.end());
    int32_t covered = 0;
    for (const FixedField& f : fields) covered += f.width;
    if (covered != length) continue;
    for (FixedField& f : fields)
      if (f.kind == FieldKind::kEightByteInteger) f.money = LooksLikeMoney(parts, f);
    out.scores[static_cast<size_t>(count - fewest)] = best[static_cast<size_t>(length) * width + static_cast<size_t>(count)];
    out.byCount[static_cast<size_t>(count - fewest)] = std::move(fields);
  }
  return out;
}

std::optional<std::vector<FixedField>> SplitFixedPart(const FixedSample& sample, int32_t length, int32_t columns) {
  FixedSplits splits = SplitFixedPartRange(sample, length, columns, columns);
  if (splits.byCount.empty()) return std::nullopt;
  return std::move(splits.byCount[0]);
}

}  // namespace pagewright
