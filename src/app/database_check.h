// The damage survey behind `pagewright check`: every page of every file of
// the database read once and verified (page protection, header against
// position, records of data pages), told apart into allocated space (where
// a failure is damage) and space no allocation map gives to anything (where
// leftover bytes are no damage), and the damaged pages put down to the
// objects that own them.
//
// A page is allocated when the PFS page of its interval marks it so. When
// that PFS page is itself damaged or missing, its interval falls back on the
// IAM pages: a page is allocated there when an IAM page names it (in its
// single-page slots or an extent of its bitmap), when it is an IAM page
// itself, or when it is one of the file's own allocation pages.
#ifndef PAGEWRIGHT_APP_DATABASE_CHECK_H_
#define PAGEWRIGHT_APP_DATABASE_CHECK_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "pagestore/database_reader.h"
#include "pagestore/page_check.h"
#include "tabledata/table_account.h"

namespace pagewright {

struct CheckedFile {
  int16_t fileId = 1;
  std::string path;
  uint64_t pages = 0;
};

struct DamagedPage {
  PageId id;
  uint8_t pageType = 0;  // from the header as read (0 for a missing page)
  std::vector<PageFinding> findings;
};

// One object with damaged pages: a table (its data, large values and
// allocation pages), one of its indexes, a system table, or the file's own
// allocation pages.
struct DamagedObject {
  std::string name;
  std::string kind;  // "table", "index", "system table", "allocation page", "unknown object"
  bool losesRows = false;
  std::vector<DamagedPage> pages;
};

struct CheckTotals {
  uint64_t pagesRead = 0;
  uint64_t allocated = 0;
  uint64_t unallocated = 0;
  uint64_t unallocatedFailing = 0;  // leftovers that fail a check: no damage
  uint64_t checksumsVerified = 0;
  uint64_t tornBitsVerified = 0;
  uint64_t unprotected = 0;
  uint64_t damaged = 0;
  uint64_t missing = 0;
};

// A table salvaged from an allocation unit no catalog table reads.
struct SalvagedUnit {
  std::string name;
  int64_t allocationUnitId = 0;
  uint64_t pages = 0;
  std::string layout;  // the layout's source and detail
  std::string note;
  bool orphan = false;  // beside a sound catalog: a dropped or truncated table, an earlier state
};

struct DatabaseCheck {
  std::string databaseName;
  std::vector<CheckedFile> files;
  std::vector<std::string> missingFiles;  // named by sysfiles1, not found
  CheckTotals totals;
  std::vector<DamagedObject> objects;
  std::vector<std::string> tablesLosingRows;
  // The catalog lost tables (their rows are on pages no catalog table
  // reads): damage. Units beside a sound catalog are no damage.
  bool catalogLostTables = false;
  std::vector<SalvagedUnit> salvaged;
  // What an export of each user table gives back (AccountTables).
  std::vector<TableAccount> tables;
  bool clean() const {
    return totals.damaged == 0 && missingFiles.empty() && !catalogLostTables &&
           std::none_of(tables.begin(), tables.end(), [](const TableAccount& t) { return t.Damaged(); });
  }
};

// Whether a table's account loses rows: fewer than expected, pages of its
// list that gave none, or maps too broken to know.
bool LosesRows(const TableAccount& table);

// Counts, for every user table of the catalog, what an export read with
// `read` writes (CountTable), and puts the tables that lose rows first in
// `tablesLosingRows`. `tallies` (a survey's) spare reading the pages they
// cover again.
void AccountTables(DatabaseCheck& check, DatabaseReader& reader, const DatabaseCatalog& catalog,
                   const ReadContext& read, const PageTallies* tallies = nullptr);

// Verifies the primary file's pages while the open sequence's mapping scan
// reads them (its block observer), on a thread of its own: the check then
// reads the file once, and reading and verifying run on two cores at once.
// Give Observer() to DatabaseReader::OpenDatabase, then the survey to
// CheckDatabase.
class PrimaryFileSurvey {
 public:
  PrimaryFileSurvey();
  ~PrimaryFileSurvey();
  PrimaryFileSurvey(const PrimaryFileSurvey&) = delete;
  PrimaryFileSurvey& operator=(const PrimaryFileSurvey&) = delete;
  DatabaseReader::BlockObserver Observer();
  // The record tallies of the primary file's data pages, once the survey
  // saw the whole file in order; null otherwise.
  const PageTallies* Tallies() const;

  struct State;

 private:
  friend DatabaseCheck CheckDatabase(DatabaseReader&, const DatabaseCatalog*, PrimaryFileSurvey*);
  std::unique_ptr<State> state_;
};

// Runs the survey on an open reader whose catalog is built (`catalog` may be
// null: pages are then named by the object id in their header). With a
// survey that saw the whole primary file, that file is not read again.
DatabaseCheck CheckDatabase(DatabaseReader& reader, const DatabaseCatalog* catalog,
                            PrimaryFileSurvey* survey = nullptr);

// Adds what salvage finds to the survey: the tables a damaged catalog lost,
// read from their units, or beside a sound catalog the units no catalog
// entry owns (dropped and truncated tables, earlier states).
void SurveySalvage(DatabaseCheck& check, DatabaseReader& reader, const ReadContext& read,
                   const DatabaseCatalog& catalog);

// The object a page header names (its object id and, in SQL Server 2000
// files, its index id), as check reports name it.
DamagedObject ObjectOfPageHeader(const DatabaseCatalog* catalog, bool legacy, int32_t headerObjectId,
                                 uint16_t headerIndexId);

// "dbo.Orders: 830 expected, 788 recoverable (1 page zeroed: (1:324))": a
// table's line in the report, in the window's Recovery report and after a
// scan.
std::string AccountLine(const TableAccount& table);

// The report as text and as JSON (format in README.md).
std::string FormatCheckText(const DatabaseCheck& check);
std::string FormatCheckJson(const DatabaseCheck& check);

}  // namespace pagewright

#endif  // PAGEWRIGHT_APP_DATABASE_CHECK_H_
