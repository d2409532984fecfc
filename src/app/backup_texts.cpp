/*
 * Turns the backup reader's records into the sentences the user sees: one line per backup set, one
 * text per reason a backup cannot be read, and one line per loss of a backup that was read. Each
 * function builds its text from the record it is given and keeps no state. The two helpers in the
 * unnamed namespace only count nouns and name the compression. Every problem text begins with the
 * file's path.
 */
#include "app/backup_texts.h"

#include "pagestore/boot_page.h"

namespace pagewright {

namespace {

// Picks the noun by the count: only 1 takes the singular, so 0 gives "0 pages" and 2 gives "2
// pages".
std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// SQL Server's own backup compression; the backup headers number it, the
// documentation names it.
std::string CompressionName(const std::string& algorithm) {
  // An empty algorithm leaves just the name; a non-empty one, say "2", adds ", algorithm 2".
  return "SQL Server backup compression, MS_XPRESS" + (algorithm.empty() ? std::string() : ", algorithm " + algorithm);
}

}  // namespace

std::string BackupSetLine(const BackupSet& set) {
  std::string version = VersionText(set.sql.databaseVersion);
  // The version text can start with a space; dropping it keeps the parentheses as "(X)" and not "(
  // X)".
  if (!version.empty() && version.front() == ' ') version.erase(0, 1);
  // The size is the set's span in the file, endByte minus firstByte.
  std::string line = "Backup set " + std::to_string(set.number) + ": " + BackupKindName(set.kind) + ", database " +
                     (set.sql.databaseName.empty() ? "(unnamed)" : set.sql.databaseName) + ", version " +
                     std::to_string(set.sql.databaseVersion) + " (" + version + "), " +
                     (set.written.empty() ? "no date" : set.written) + ", " +
                     std::to_string(set.endByte - set.firstByte) + " bytes, ";
  // Encryption is tested first, so a set that is both encrypted and compressed is reported as
  // "encrypted" alone.
  if (set.encryptionAlgorithm != 0) return line + "encrypted";
  return line + (set.compressionAlgorithm != 0 ? "compressed" : "not compressed");
}

std::string BackupProblemText(const BackupProblem& p) {
  // Built once for the kinds whose text names the set.
  const std::string set = "backup set " + std::to_string(p.number);
  switch (p.kind) {
    case BackupProblemKind::kCannotOpen: return p.path + ": cannot be opened";
    case BackupProblemKind::kNotBackup: return p.path + ": not a backup file";
    case BackupProblemKind::kNoSuchSet:
      return p.path + ": there is no " + set + " (the file holds " + Plural(static_cast<uint64_t>(p.count), "set", "sets") + ")";
    case BackupProblemKind::kNoBaseBackup: return p.path + ": the file holds no full backup";
    case BackupProblemKind::kDifferentialOnly:
      return p.path + ": " + set +
             " is a differential backup; name its full backup as the file to read and this file with --differential";
    case BackupProblemKind::kLogOnly: return p.path + ": " + set + " is a log backup, which holds no pages";
    case BackupProblemKind::kNotDifferential: return p.path + ": holds no differential backup";
    case BackupProblemKind::kOtherBase: return p.path + ": " + set + " is a differential of another full backup";
    case BackupProblemKind::kOtherMediaSet: return p.path + ": a stripe of another backup (its media set differs)";
    case BackupProblemKind::kCompressed:
      return p.path + ": " + set + " is compressed (" + CompressionName(p.detail) +
             "); this compression cannot be read";
    case BackupProblemKind::kEncrypted:
      return p.path + ": " + set + " is encrypted (backup encryption, algorithm " + p.detail +
             "); it cannot be read without its key";
  }
  // Reached only by a kind value that no case names, so such a problem still gets a line with its
  // path.
  return p.path + ": cannot be read";
}

std::vector<std::string> BackupLossLines(const BackupPages& backup) {
  std::vector<std::string> out;
  const BackupLosses& l = backup.losses();
  // A backup without paths gives lines with an empty path.
  const std::string path = backup.paths().empty() ? std::string() : backup.paths().front();
  // Pages are rounded up: 10000 missing bytes give (10000 + 8191) / 8192 = 2 pages. The "ends
  // before the end of its backup set" line is written only when no bytes are missing.
  if (l.missingBytes > 0)
    out.push_back("Backup " + path + " is cut short: " + Plural(l.missingBytes, "byte", "bytes") +
                  " of its pages are missing (about " + Plural((l.missingBytes + 8191) / 8192, "page", "pages") +
                  "); every page before the cut is read.");
  else if (l.incomplete)
    out.push_back("Backup " + path + " ends before the end of its backup set.");
  if (l.unplacedPages > 0)
    out.push_back("Backup " + path + ": " + Plural(l.unplacedPages, "page", "pages") +
                  " could not be placed (no page of their extent carries a readable page id).");
  if (l.skippedBytes > 0)
    out.push_back("Backup " + path + ": " + Plural(l.skippedBytes, "byte", "bytes") +
                  " with damaged tape-format headers were passed over.");
  if (!l.missingStripes.empty()) {
    std::string list;
    // Stripe numbers are joined with commas, so stripes 2 and 3 read "2, 3".
    for (int f : l.missingStripes) list += (list.empty() ? "" : ", ") + std::to_string(f);
    out.push_back("Backup " + path + " is striped over " + std::to_string(backup.media().mediaSet.familyCount) +
                  " files; stripe " + list + " was not given (--stripe FILE): its pages are missing.");
  }
  return out;
}

}  // namespace pagewright
