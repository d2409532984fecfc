// What the user is told about a native backup: the sets a file holds, why a
// backup cannot be read, and what reading one lost.
#ifndef PAGEWRIGHT_APP_BACKUP_TEXTS_H_
#define PAGEWRIGHT_APP_BACKUP_TEXTS_H_

#include <string>
#include <vector>

#include "pagestore/backup_pages.h"

namespace pagewright {

// "Backup set 1: full, database Northwind, version 782 (SQL Server 2014),
// 2024-12-09 18:58:10, 2375680 bytes, not compressed"
std::string BackupSetLine(const BackupSet& set);

// "PATH: backup set 2 is a differential backup; ..." (the path first, as the
// command line says it after "pagewright: ").
std::string BackupProblemText(const BackupProblem& problem);

// One line per loss of the backup read (cut short, pages that could not be
// placed, damaged tape-format headers, stripes not given, a set without its
// end); none for a whole backup.
std::vector<std::string> BackupLossLines(const BackupPages& backup);

}  // namespace pagewright

#endif  // PAGEWRIGHT_APP_BACKUP_TEXTS_H_
