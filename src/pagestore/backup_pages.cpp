/*
 * Builds, from a native backup's files, an index of where each page of each database file lies,
 * and serves single files of that index as page sources. BackupPages::Open opens the main file and
 * picks a set. BackupAssembly adds the matching stripes and the differentials and lists their data
 * streams in laying order. BackupIndexBuilder then reads each stream once, places each extent by
 * page-header votes, overlays later runs on earlier ones and merges them into BackupPages::runs_.
 * BackupFilePages shares ownership of the finished BackupPages and reads page bytes on demand
 * through those runs.
 */
#include "pagestore/backup_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "pagestore/page_check.h"
#include "pagestore/page_id.h"

namespace pagewright {

namespace {

// Sizes the read buffer in both Fill and VisitPages, so a stream or run is read in chunks of at
// most this many pages.
constexpr uint64_t kBlockPages = 128;  // pages read at a time (1 MiB)
// A stream group never spans more than this many pages, which also bounds the candidates Group can
// collect.
constexpr uint64_t kExtentPages = 8;

// A page header that can vote for its extent's place: header version 1, a
// known page type, a file id and page number in range.
struct Claim {
  int16_t fileId = 0;
  int64_t page = 0;
};
// Reads the header version from byte 0, the type from byte 1, the page number from offset 32 and
// the file id from offset 36. The range checks let the id fit int16_t and the number stay
// non-negative as a uint32_t run field.
std::optional<Claim> ClaimOf(ByteSpan page) {
  if (U8At(page, 0) != 1 || !IsKnownPageType(U8At(page, 1))) return std::nullopt;
  const uint16_t fileId = U16At(page, 36);
  const uint32_t number = U32At(page, 32);
  if (fileId == 0 || fileId > 0x7FFF || number > 0x7FFFFFFF) return std::nullopt;
  return Claim{static_cast<int16_t>(fileId), number};
}

// Lets a page with no claim count as lost only when it holds data, not when it is empty or was
// zero-filled after a short read.
bool AllZero(ByteSpan page) {
  return std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; });
}

// Gives a remainder in 0..7 even for negative values: Mod8(-3) is 5, where -3 % 8 alone would give
// -3.
int64_t Mod8(int64_t v) { return ((v % 8) + 8) % 8; }

// Encryption is checked before compression, so a set that is both is reported as encrypted, with
// the algorithm number as the detail text.
std::optional<BackupProblem> Refusal(const BackupSet& set, const std::string& path) {
  if (set.encryptionAlgorithm != 0)
    return BackupProblem{BackupProblemKind::kEncrypted, path, set.number, 0, std::to_string(set.encryptionAlgorithm)};
  if (set.compressionAlgorithm != 0)
    return BackupProblem{BackupProblemKind::kCompressed, path, set.number, 0, std::to_string(set.compressionAlgorithm)};
  return std::nullopt;
}

}  // namespace

// One data stream at a time: its extents placed by vote, their runs laid
// over what earlier streams placed.
class BackupIndexBuilder {
 public:
  // step_ is about one percent of all pages, with a floor of 1: for 12800 pages a position event
  // goes out roughly every 128 pages.
  BackupIndexBuilder(BackupPages& backup, const ReadContext& context, ReadEventSink* events, uint64_t totalPages)
      : b_(backup), context_(context), events_(events), total_(totalPages), step_(std::max<uint64_t>(1, totalPages / 100)) {
    Emit(events_, ReadEventCode::kCheckStarted);
    Emit(events_, ReadEventCode::kProgressRange, 0, static_cast<int64_t>(total_));
    Emit(events_, ReadEventCode::kProgressPosition, 0);
  }

  // Returns the pages it placed.
  uint64_t Stream(uint16_t piece, const BackupDataStream& s) {
    // piece is an index into b_.pieces_, which BackupAssembly::Take recorded for this stream.
    const ReadOnlyFile& file = *b_.pieces_[piece];
    const uint64_t n = s.pageCount;
    uint64_t placed = 0;
    if (n == 0) return 0;
    // Loads the first block before Shift, which votes only over the pages it holds.
    Fill(file, s, 0, n);
    const int64_t shift = Shift();
    // Plausible measures gaps only within the current stream, so ends left by earlier streams must
    // not carry over.
    streamEnd_.clear();
    for (uint64_t a = 0; a < n;) {
      if (context_.StopRequested()) return placed;
      // Cuts the stream at extent boundaries. With shift 3, the first group is pages 0..4 (3 mod 8
      // is 3, so 8-3 gives b=5), then 5..12, 13..20, and so on. At each cut (a+shift) mod 8 is 0,
      // so each placed run starts on an extent boundary.
      const uint64_t b = std::min<uint64_t>(n, a + kExtentPages - static_cast<uint64_t>(Mod8(static_cast<int64_t>(a) + shift)));
      // Refills only when the group runs past the loaded block. The new block starts at a, so a
      // group of at most 8 pages always fits in it.
      if (a < start_ || b > start_ + pages_) Fill(file, s, a, n);
      placed += Group(piece, s, a, b, shift);
      done_ += b - a;
      // Emits only when done_ crosses a multiple of step_, so one event is sent per step and not
      // one per group.
      if (done_ / step_ != (done_ - (b - a)) / step_) Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(done_));
      a = b;
    }
    return placed;
  }

  // Runs from overlay_ arrive in ascending page order per file. Adjacent runs from the same piece
  // whose pages and offsets are both contiguous are merged: [0,8) at offset X and [8,16) at X+8
  // pages become [0,16). This gives RunsOf its ascending, disjoint runs.
  void Finish() {
    for (auto& [fileId, runs] : overlay_) {
      auto& out = b_.runs_[fileId];
      for (const auto& [first, run] : runs) {
        if (!out.empty() && out.back().piece == run.piece && out.back().firstPage + out.back().count == run.firstPage &&
            out.back().offset + uint64_t{out.back().count} * kPageSize == run.offset)
          out.back().count += run.count;
        else
          out.push_back(run);
      }
    }
    Emit(events_, ReadEventCode::kProgressPosition, static_cast<int64_t>(total_));
    Emit(events_, ReadEventCode::kCheckDone, static_cast<int64_t>(ReadFileRole::kOld));
  }

 private:
  // Bytes past a short read are zeroed, so pages the file cuts short look empty instead of holding
  // stale data from the previous block.
  void Fill(const ReadOnlyFile& file, const BackupDataStream& s, uint64_t from, uint64_t n) {
    start_ = from;
    pages_ = std::min(kBlockPages, n - from);
    const size_t want = static_cast<size_t>(pages_ * kPageSize);
    block_.resize(kBlockPages * kPageSize);
    const size_t got = file.ReadAt(s.offset + from * kPageSize, std::span<uint8_t>(block_.data(), want));
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got), block_.begin() + static_cast<std::ptrdiff_t>(want), 0);
  }
  // The caller must keep k within [start_, start_+pages_). Stream ensures this by refilling before
  // each group.
  ByteSpan PageAt(uint64_t k) const { return ByteSpan(block_.data() + (k - start_) * kPageSize, kPageSize); }

  // The page-number offset (mod 8) most headers of the first block agree
  // on: where the stream's extents begin.
  int64_t Shift() const {
    // max_element returns the first maximum, so ties go to the lowest offset, and a block with no
    // readable headers gives shift 0.
    std::array<int, 8> votes{};
    for (uint64_t k = start_; k < start_ + pages_; ++k)
      if (auto c = ClaimOf(PageAt(k))) ++votes[static_cast<size_t>(Mod8(c->page - static_cast<int64_t>(k)))];
    return std::max_element(votes.begin(), votes.end()) - votes.begin();
  }

  // Places one group [a,b) as a single run. The pages that agree on a (file, delta) pair vote, and
  // the largest agreeing group wins.
  uint64_t Group(uint16_t piece, const BackupDataStream& s, uint64_t a, uint64_t b, int64_t shift) {
    struct Vote {
      int16_t fileId;
      int64_t delta;
      int count;
    };
    std::array<Vote, kExtentPages> votes{};
    size_t candidates = 0;
    for (uint64_t k = a; k < b; ++k) {
      auto c = ClaimOf(PageAt(k));
      if (!c) continue;
      const int64_t delta = c->page - static_cast<int64_t>(k);
      // Skips headers whose offset disagrees with the stream's extent alignment, and those that
      // would put the group's first page before page 0.
      if (Mod8(delta - shift) != 0 || static_cast<int64_t>(a) + delta < 0) continue;
      size_t i = 0;
      while (i < candidates && !(votes[i].fileId == c->fileId && votes[i].delta == delta)) ++i;
      if (i == candidates) votes[candidates++] = Vote{c->fileId, delta, 0};
      ++votes[i].count;
    }
    // When no header places the group, only its non-zero pages are counted as unplaced.
    if (candidates == 0) {
      for (uint64_t k = a; k < b; ++k)
        if (!AllZero(PageAt(k))) ++b_.losses_.unplacedPages;
      return 0;
    }
    // On equal counts the first candidate wins, which is the one whose first vote came from the
    // lowest page of the group.
    const Vote& win = *std::max_element(votes.begin(), votes.begin() + static_cast<std::ptrdiff_t>(candidates),
                                        [](const Vote& x, const Vote& y) { return x.count < y.count; });
    const int64_t first = static_cast<int64_t>(a) + win.delta;
    // The end check keeps the whole run within the same bound ClaimOf puts on a single page
    // number. Plausible filters single-vote placements.
    if (first + static_cast<int64_t>(b - a) > 0x7FFFFFFF || !Plausible(win.fileId, first, win.count)) {
      for (uint64_t k = a; k < b; ++k)
        if (!AllZero(PageAt(k))) ++b_.losses_.unplacedPages;
      return 0;
    }
    // Records where this placement ends, so the next single-vote extent of the same file in this
    // stream is judged against it.
    streamEnd_[win.fileId] = first + static_cast<int64_t>(b - a);
    Lay(win.fileId, BackupPages::Run{static_cast<uint32_t>(first), static_cast<uint32_t>(b - a), piece, s.offset + a * kPageSize});
    return b - a;
  }

  // A stream copies extents in ascending order. An extent that only one of
  // its pages votes for (the others zero or leftovers) is taken when it
  // follows the stream's extents before it within a plausible gap: a single
  // stray header must not place an extent anywhere in a file of 2^31 pages.
  bool Plausible(int16_t fileId, int64_t first, int votes) const {
    constexpr int64_t kMaxGap = int64_t{1} << 20;  // pages (8 GiB)
    // Example: the previous extent of the file in this stream ends at 800. A lone vote for 808 is
    // taken. One for 700 is refused because it lies behind, and one for 800+2^20+8 is refused
    // because the gap is too large.
    if (votes >= 2) return true;
    auto prev = streamEnd_.find(fileId);
    if (prev == streamEnd_.end()) return first < kMaxGap;
    return first >= prev->second && first - prev->second <= kMaxGap;
  }

  // Lays `run` over the runs placed before it: the pages it covers are
  // taken from it from now on.
  void Lay(int16_t fileId, const BackupPages::Run& run) {
    // Example: the file has [0,16) from piece 0, and [8,12) from piece 1 is laid. [0,16) is cut to
    // [0,8), its tail [12,16) is kept with its offset advanced by 12 pages, and the result is
    // [0,8), [8,12), [12,16).
    auto& runs = overlay_[fileId];
    const uint64_t end = uint64_t{run.firstPage} + run.count;
    std::vector<BackupPages::Run> tails;
    auto keepTail = [&](const BackupPages::Run& r) {
      const uint64_t rEnd = uint64_t{r.firstPage} + r.count;
      if (rEnd > end)
        tails.push_back({static_cast<uint32_t>(end), static_cast<uint32_t>(rEnd - end), r.piece,
                         r.offset + (end - r.firstPage) * kPageSize});
    };
    auto it = runs.lower_bound(run.firstPage);
    if (it != runs.begin()) {
      auto prev = std::prev(it);
      // Only a run that starts before the new run and reaches into it is truncated here. Runs
      // starting inside the new range are handled by the loop below.
      if (uint64_t{prev->second.firstPage} + prev->second.count > run.firstPage) {
        const BackupPages::Run before = prev->second;
        prev->second.count = run.firstPage - before.firstPage;
        keepTail(before);
      }
    }
    // Each run starting inside the new range is removed, and any part of it beyond the new end
    // survives as a tail.
    while (it != runs.end() && it->first < end) {
      keepTail(it->second);
      it = runs.erase(it);
    }
    // Tails start at end, past the new run, so inserting them cannot overwrite it.
    runs[run.firstPage] = run;
    for (const auto& t : tails) runs[t.firstPage] = t;
  }

  BackupPages& b_;
  const ReadContext& context_;
  ReadEventSink* events_;
  // done_ accumulates across all streams, so progress runs over the combined total and not per
  // stream.
  uint64_t total_, step_, done_ = 0;
  std::vector<uint8_t> block_;
  uint64_t start_ = 0, pages_ = 0;
  // Per file, runs keyed by first page, kept disjoint by Lay until Finish merges them.
  std::map<int16_t, std::map<uint32_t, BackupPages::Run>> overlay_;
  std::map<int16_t, int64_t> streamEnd_;  // past the last extent placed in the stream, by file
};

// The pages of one database file inside a backup.
class BackupFilePages final : public PageFile {
 public:
  // backup_ is declared before runs_ and count_, so both are initialized from the member after the
  // move, not from the emptied parameter.
  BackupFilePages(std::shared_ptr<const BackupPages> backup, int16_t fileId)
      : backup_(std::move(backup)), runs_(backup_->RunsOf(fileId)), count_(backup_->PageCount(fileId)) {}
  uint64_t pageCount() const override { return count_; }

  // Returns false for a position no run holds. A short read zero-fills the rest of out, including
  // any bytes beyond one page.
  bool ReadPage(uint64_t position, std::span<uint8_t> out) const override {
    const BackupPages::Run* run = RunOf(position);
    if (run == nullptr) return false;
    const uint64_t offset = run->offset + (position - run->firstPage) * kPageSize;
    const size_t got = backup_->pieces_[run->piece]->ReadAt(offset, out.first(std::min<size_t>(out.size(), kPageSize)));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), 0);
    return true;
  }

  // last is inclusive. Pages in gaps between runs are never visited, and the walk ends as soon as
  // visit returns false.
  void VisitPages(uint64_t first, uint64_t last, PageVisitor visit) const override {
    std::vector<uint8_t> block(kBlockPages * kPageSize);
    for (const BackupPages::Run& run : runs_) {
      const uint64_t runEnd = uint64_t{run.firstPage} + run.count;  // exclusive
      if (runEnd <= first || run.firstPage > last) continue;
      for (uint64_t page = std::max<uint64_t>(first, run.firstPage); page < runEnd && page <= last;) {
        // Each read stops at the block size, the run's end or last, whichever comes first.
        const uint64_t pages = std::min({kBlockPages, runEnd - page, last - page + 1});
        const size_t want = static_cast<size_t>(pages * kPageSize);
        const size_t got = backup_->pieces_[run.piece]->ReadAt(run.offset + (page - run.firstPage) * kPageSize,
                                                               std::span<uint8_t>(block.data(), want));
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.begin() + static_cast<std::ptrdiff_t>(want), 0);
        for (uint64_t i = 0; i < pages; ++i, ++page)
          if (!visit(page, ByteSpan(block.data() + i * kPageSize, kPageSize))) return;
      }
    }
  }

 private:
  // Binary search on firstPage. With runs [0,8) and [16,24), position 10 steps back to [0,8), is
  // not inside it, and gives null.
  const BackupPages::Run* RunOf(uint64_t position) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), position,
                               [](uint64_t p, const BackupPages::Run& r) { return p < r.firstPage; });
    if (it == runs_.begin()) return nullptr;
    --it;
    return position < uint64_t{it->firstPage} + it->count ? &*it : nullptr;
  }

  std::shared_ptr<const BackupPages> backup_;
  // Refers into backup_->runs_. The shared_ptr in backup_ keeps that vector alive for as long as
  // this object exists.
  const std::vector<BackupPages::Run>& runs_;
  uint64_t count_;
};

BackupPages::~BackupPages() = default;

// The order matches piece indices: the main file first, then stripes, then differentials.
std::vector<std::string> BackupPages::paths() const {
  std::vector<std::string> out;
  for (const auto& f : pieces_) out.push_back(f->path());
  return out;
}

// A std::map iterates in key order, so ids come out ascending.
std::vector<int16_t> BackupPages::fileIds() const {
  std::vector<int16_t> out;
  for (const auto& [id, runs] : runs_)
    if (!runs.empty()) out.push_back(id);
  return out;
}

// Runs are ascending, so the last run's end is the highest page held plus one. Gaps below it still
// count.
uint64_t BackupPages::PageCount(int16_t fileId) const {
  auto it = runs_.find(fileId);
  if (it == runs_.end() || it->second.empty()) return 0;
  return uint64_t{it->second.back().firstPage} + it->second.back().count;
}

uint64_t BackupPages::HeldPages() const {
  uint64_t n = 0;
  for (const auto& [id, runs] : runs_)
    for (const Run& r : runs) n += r.count;
  return n;
}

const std::vector<BackupPages::Run>& BackupPages::RunsOf(int16_t fileId) const {
  // A function-local static keeps the returned reference valid for ids with no runs.
  static const std::vector<Run> kNone;
  auto it = runs_.find(fileId);
  return it == runs_.end() ? kNone : it->second;
}

std::unique_ptr<PageFile> BackupPages::FilePages(int16_t fileId) const {
  // shared_from_this needs a BackupPages owned by a shared_ptr. The private constructor leaves
  // Open as the only way to make one.
  return std::make_unique<BackupFilePages>(shared_from_this(), fileId);
}

namespace {

// The set to read of the first file: the one asked for, or its last full
// backup.
const BackupSet* ChooseSet(const BackupMedia& media, const std::string& path, int wanted, BackupProblem& problem) {
  // wanted is 1-based. Any value up to the set count is an index into media.sets.
  const auto count = static_cast<int64_t>(media.sets.size());
  if (wanted > 0) {
    if (wanted > count) {
      problem = {BackupProblemKind::kNoSuchSet, path, wanted, count, {}};
      return nullptr;
    }
    const BackupSet& set = media.sets[static_cast<size_t>(wanted - 1)];
    if (IsDifferentialBackup(set.kind)) problem = {BackupProblemKind::kDifferentialOnly, path, wanted, count, {}};
    else if (set.kind == BackupKind::kLog) problem = {BackupProblemKind::kLogOnly, path, wanted, count, {}};
    else return &set;
    return nullptr;
  }
  // Searches from the end, so the latest full backup in the file wins.
  for (auto it = media.sets.rbegin(); it != media.sets.rend(); ++it)
    if (IsBaseBackup(it->kind)) return &*it;
  problem = {BackupProblemKind::kNoBaseBackup, path, 0, count, {}};
  // Refines the reason for the failure. The latest differential, if any, is named. Otherwise each
  // log set overwrites the last, so the earliest log set is named.
  for (auto it = media.sets.rbegin(); it != media.sets.rend(); ++it) {
    if (IsDifferentialBackup(it->kind)) {
      problem = {BackupProblemKind::kDifferentialOnly, path, it->number, count, {}};
      break;
    }
    if (it->kind == BackupKind::kLog) problem = {BackupProblemKind::kLogOnly, path, it->number, count, {}};
  }
  return nullptr;
}

struct OpenedPiece {
  std::unique_ptr<ReadOnlyFile> file;
  BackupMedia media;
};

// On failure, problem names the path, and the caller decides whether to go on.
std::optional<OpenedPiece> OpenPiece(const std::string& path, BackupProblem& problem) {
  OpenedPiece piece;
  piece.file = ReadOnlyFile::Open(path);
  if (!piece.file) {
    problem = {BackupProblemKind::kCannotOpen, path, 0, 0, {}};
    return std::nullopt;
  }
  auto media = ReadBackupMedia(*piece.file);
  if (!media) {
    problem = {BackupProblemKind::kNotBackup, path, 0, 0, {}};
    return std::nullopt;
  }
  piece.media = std::move(*media);
  return piece;
}

}  // namespace

// The pieces of one backup and the streams to index, as (piece, stream) in
// the order their pages are laid: the set over its stripes, then each
// differential.
class BackupAssembly {
 public:
  explicit BackupAssembly(BackupPages& b) : b_(b) {}

  void Take(OpenedPiece& piece, const BackupSet& set) {
    // The index is taken before the push_back, so it equals the position the file gets in pieces_.
    // This moves the file out of piece.
    const auto index = static_cast<uint16_t>(b_.pieces_.size());
    for (const auto& s : set.dataStreams) streams.emplace_back(index, s);
    b_.losses_.missingBytes += set.missingBytes();
    b_.losses_.skippedBytes += piece.media.skippedBytes;
    if (!set.complete) b_.losses_.incomplete = true;
    b_.pieces_.push_back(std::move(piece.file));
  }

  // The same set of each other file of the media set.
  bool Stripes(const std::vector<std::string>& paths, BackupProblem& why) {
    // Starts from the main file's family, so a main file and no stripes still reports every other
    // family as missing.
    std::set<int> families = {b_.media_.mediaSet.familyNumber};
    for (const std::string& path : paths) {
      auto stripe = OpenPiece(path, why);
      if (!stripe) return false;
      if (stripe->media.mediaSet.id != b_.media_.mediaSet.id) {
        why = {BackupProblemKind::kOtherMediaSet, path, 0, 0, {}};
        return false;
      }
      const auto sets = static_cast<int64_t>(stripe->media.sets.size());
      if (b_.set_.number > sets) {
        why = {BackupProblemKind::kNoSuchSet, path, b_.set_.number, sets, {}};
        return false;
      }
      families.insert(stripe->media.mediaSet.familyNumber);
      // The same set number is taken from each stripe and copied, because the stripe's media goes
      // out of scope after the loop.
      const BackupSet set = stripe->media.sets[static_cast<size_t>(b_.set_.number - 1)];
      Take(*stripe, set);
    }
    // Example: with familyCount 3, the main file from family 1 and one stripe from family 3,
    // missingStripes becomes {2}.
    for (int family = 1; family <= b_.media_.mediaSet.familyCount; ++family)
      if (families.count(family) == 0) b_.losses_.missingStripes.push_back(family);
    return true;
  }

  // The last differential set of each file, based on the full one.
  bool Differentials(const std::vector<std::string>& paths, BackupProblem& why) {
    for (const std::string& path : paths) {
      auto diff = OpenPiece(path, why);
      if (!diff) return false;
      const BackupSet* set = nullptr;
      // Picks the latest differential set in the file, ignoring any later log sets.
      for (auto it = diff->media.sets.rbegin(); it != diff->media.sets.rend() && set == nullptr; ++it)
        if (IsDifferentialBackup(it->kind)) set = &*it;
      if (set == nullptr) {
        why = {BackupProblemKind::kNotDifferential, path, 0, 0, {}};
        return false;
      }
      const Lsn base = set->sql.databaseBackupLsn, full = b_.set_.sql.checkpointLsn;
      // The base check is skipped when either LSN is zero.
      if (!base.zero() && !full.zero() && !(base == full)) {
        why = {BackupProblemKind::kOtherBase, path, set->number, 0, {}};
        return false;
      }
      if (auto refusal = Refusal(*set, path)) {
        why = *refusal;
        return false;
      }
      b_.differentials_.push_back(*set);
      Take(*diff, *set);
    }
    return true;
  }

  std::vector<std::pair<uint16_t, BackupDataStream>> streams;

 private:
  BackupPages& b_;
};

std::shared_ptr<BackupPages> BackupPages::Open(const std::string& path, const BackupChoice& choice,
                                               const ReadContext& context, ReadEventSink* events,
                                               BackupProblem* problem) {
  BackupProblem why;
  // Copies why into problem only when the caller asked for it, and yields null.
  auto fail = [&]() -> std::shared_ptr<BackupPages> {
    if (problem != nullptr) *problem = why;
    return nullptr;
  };
  // Uses new, because make_shared cannot reach the private constructor.
  std::shared_ptr<BackupPages> b(new BackupPages);
  BackupAssembly pieces(*b);
  auto main = OpenPiece(path, why);
  if (!main) return fail();
  b->media_ = main->media;
  const BackupSet* chosen = ChooseSet(main->media, path, choice.set, why);
  if (chosen == nullptr) return fail();
  // The comma expression stores the refusal in why before fail copies it out.
  if (auto refusal = Refusal(*chosen, path)) return why = *refusal, fail();
  b->set_ = *chosen;
  pieces.Take(*main, *chosen);
  // Stripes are added before differentials, so differential streams come later and their pages
  // overlay those of the full set.
  if (!pieces.Stripes(choice.stripes, why) || !pieces.Differentials(choice.differentials, why)) return fail();

  uint64_t total = 0;
  for (const auto& [piece, s] : pieces.streams) total += s.pageCount;
  // The total covers every stream's declared pages and fixes the progress range before any
  // reading.
  BackupIndexBuilder builder(*b, context, events, total);
  uint64_t placed = 0;
  for (const auto& [piece, s] : pieces.streams) placed += builder.Stream(piece, s);
  builder.Finish();
  // Data streams of a whole extent or more that place no page at all do not
  // hold pages as SQL Server writes them: their bytes are transformed.
  if (placed == 0 && total >= kExtentPages && !context.StopRequested())
    return why = {BackupProblemKind::kCompressed, path, b->set_.number, 0, {}}, fail();
  return b;
}

}  // namespace pagewright
