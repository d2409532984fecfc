/*
 * Turns what the reading layers report into user-visible text. SendReadEvent maps each read event
 * code to one notification on a sink. The other functions build text from their arguments alone:
 * the file-problem reason, the identity lines, the boot-page loss note, the damage summary and the
 * export result line. No state is kept between calls, so they may be called in any order.
 */
#include "app/read_texts.h"

#include <cctype>

namespace pagewright {

namespace {
// Maps the failure number an event carries to its open_text message; a value outside the four
// cases falls through to the not-valid text.
const char* OpenFailureText(int64_t why) {
  switch (static_cast<OpenFailure>(why)) {
    case OpenFailure::kCannotOpen: return open_text::kCannotOpen;
    case OpenFailure::kNotValid: return open_text::kNotValid;
    case OpenFailure::kNewCannotOpen: return open_text::kNewCannotOpen;
    case OpenFailure::kNewNotValid: return open_text::kNewNotValid;
  }
  return open_text::kNotValid;
}
}  // namespace

void SendReadEvent(NotificationSink* sink, const ReadEvent& e) {
  // Each handled code sends one notification; a code with no case here sends nothing.
  switch (e.code) {
    case ReadEventCode::kProgressRange: SendProgressRange(sink, e.a, e.b); return;
    case ReadEventCode::kProgressPosition: SendProgressPos(sink, e.a); return;
    case ReadEventCode::kCheckStarted: SendStatusText(sink, open_text::kChecking); return;
    case ReadEventCode::kCheckDone:
      // Here the event's first value holds a ReadFileRole; only kNew picks the new-file wording.
      SendStatusText(sink, static_cast<ReadFileRole>(e.a) == ReadFileRole::kNew ? open_text::kNewCheckDone
                                                                                 : open_text::kCheckDone);
      return;
    case ReadEventCode::kMappingStarted: SendStatusText(sink, open_text::kMapping); return;
    case ReadEventCode::kMappingDone: SendStatusText(sink, open_text::kMappingDone); return;
    case ReadEventCode::kSnapshotLoading: SendStatusText(sink, snapshot_text::kLoading); return;
    case ReadEventCode::kSnapshotLoaded: SendStatusText(sink, open_text::kSnapshotLoaded); return;
    case ReadEventCode::kOpenFailed: SendOpenFailed(sink, OpenFailureText(e.a)); return;
    case ReadEventCode::kModulesRetrieving: SendLogLine(sink, module_text::kRetrieving); return;
    case ReadEventCode::kModulesRetrieved: SendLogLine(sink, module_text::kRetrieved); return;
  }
}

std::string DatabaseFileProblemText(DatabaseFileProblem problem, const std::string& path,
                                    const std::string& systemReason) {
  switch (problem) {
    case DatabaseFileProblem::kNone: return {};
    case DatabaseFileProblem::kMissing: return "no such file";
    case DatabaseFileProblem::kDirectory: return "is a directory, not a database file";
    case DatabaseFileProblem::kNotRegular:
      return std::string("it is ") + PathKindName(KindOfPath(path)) + ", not a regular file";
    case DatabaseFileProblem::kCannotOpen: {
      // The fallback keeps reason non-empty, so reason[0] is in range. Its first letter is
      // lowered, through unsigned char as tolower requires, to read after "PATH: ": "Permission
      // denied" becomes "permission denied".
      std::string reason = systemReason.empty() ? std::string("cannot be opened") : systemReason;
      reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      return reason;
    }
    case DatabaseFileProblem::kEmpty: return "empty file, not a database file";
    case DatabaseFileProblem::kShorterThanPage: return "shorter than one 8192-byte page, not a database file";
    case DatabaseFileProblem::kNoSystemPage: return "not a database file (no page of it belongs to a system table)";
  }
  return {};
}

IdentityTexts DescribeIdentity(const std::optional<BootIdentity>& identity) {
  IdentityTexts t;
  // A field takes the identity's value only when an identity exists and that field is non-empty;
  // otherwise it gets a fixed default.
  t.name = identity && !identity->databaseName.empty() ? identity->databaseName : std::string("RepairDataBase");
  t.version = identity && !identity->versionText.empty() ? identity->versionText : std::string("Unknown SQL Version");
  t.collation =
      identity && !identity->collationName.empty() ? identity->collationName : std::string("Unknown Collation");
  // An unreadable boot page replaces the name whatever it held, and the suffix goes even onto a
  // default: an empty, inferred versionText gives "Unknown SQL Version (inferred from the system
  // tables)".
  if (identity && !identity->bootPageReadable()) {
    t.name = "unknown (boot page unreadable: " + identity->bootPageProblem + ")";
    if (identity->versionInferred) t.version += " (inferred from the system tables)";
    if (identity->collationInferred) t.collation += " (inferred from the columns' collations)";
  }
  return t;
}

std::string BootPageLoss(const std::optional<BootIdentity>& identity) {
  // A missing identity gives empty text too; only a present identity with an unreadable boot page
  // gets a note.
  if (!identity || identity->bootPageReadable()) return {};
  std::string text = "Boot page unreadable (1:9): " + identity->bootPageProblem + "; the database name is unknown";
  // Both-inferred is tested first so its combined wording wins; with neither inferred the sentence
  // ends after "unknown".
  if (identity->versionInferred && identity->collationInferred) return text + ", its version and collation are inferred.";
  if (identity->versionInferred) return text + ", its version is inferred.";
  if (identity->collationInferred) return text + ", its collation is inferred.";
  return text + ".";
}

const char* DamageReasonText(DamageReason reason) {
  switch (reason) {
    case DamageReason::kPageUnreadable: return "pages unreadable";
    case DamageReason::kRecordRejected: return "records rejected";
    case DamageReason::kRowDropped: return "rows dropped";
    case DamageReason::kLargeValueSkipped: return "large-value fragments skipped";
    case DamageReason::kValueCut: return "values cut at the size limit";
    case DamageReason::kForwardUnreadable: return "forwarded records unreadable";
    case DamageReason::kSecondaryFileMissing: return "secondary files missing";
    case DamageReason::kChainLoop: return "page chains cut by loops";
    case DamageReason::kRecordMisfit: return "records that do not fit the table";
    case DamageReason::kValueNotStored: return "values neither stored nor kept as a default (shown as NULL)";
    case DamageReason::kValuePageDamaged: return "large values read from pages that fail their checks";
  }
  return "damaged places";
}

std::string DamageSummary(const DamageCounts& counts) {
  std::string text;
  // Reasons appear in index order with zeros skipped. The first opens with "Damage: " and later
  // ones follow ", ", so a count of 2 for kRowDropped alone gives "Damage: 2 rows dropped."
  for (size_t r = 0; r < kDamageReasonCount; ++r) {
    if (counts[r] == 0) continue;
    text += text.empty() ? "Damage: " : ", ";
    text += std::to_string(counts[r]) + " " + DamageReasonText(static_cast<DamageReason>(r));
  }
  return text.empty() ? std::string("No damage found.") : text + ".";
}

std::string export_text::Done(size_t tables, const std::string& output, bool clean) {
  // Only exactly 1 takes the singular, so 0 reads "0 tables".
  return "Export completed: " + std::to_string(tables) + (tables == 1 ? " table" : " tables") + " written to " + output +
         (clean ? "." : ", with losses (see the log).");
}

}  // namespace pagewright
