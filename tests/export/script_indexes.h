// The indexes and primary key kinds a T-SQL script declares, read from its
// CREATE INDEX and CONSTRAINT ... PRIMARY KEY statements in any of the
// quotings the corpus scripts use, for comparing an export with the
// creation script of its database.
#ifndef PAGEWRIGHT_TESTS_EXPORT_SCRIPT_INDEXES_H_
#define PAGEWRIGHT_TESTS_EXPORT_SCRIPT_INDEXES_H_

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace pagewright::testing {

// Indexes as (table, name, UNIQUE, CLUSTERED, key columns), from a creation
// script's CREATE INDEX statements in any of the quotings the corpus
// scripts use, or from the export's.
using IndexDeclaration = std::tuple<std::string, std::string, bool, bool, std::vector<std::string>>;

inline std::set<IndexDeclaration> IndexesOf(const std::string& script) {
  const std::regex statement(
      R"re(CREATE\s+(UNIQUE\s+)?(CLUSTERED\s+|NONCLUSTERED\s+)?INDEX\s+["\[]?(\w+)["\]]?\s+ON\s+(?:["\[]?dbo["\]]?\.)?["\[]?([\w ]+?)["\]]?\s*\(([^)]*)\))re",
      std::regex::icase);
  std::set<IndexDeclaration> out;
  for (std::sregex_iterator m(script.begin(), script.end(), statement), end; m != end; ++m) {
    std::vector<std::string> columns;
    std::istringstream list((*m)[5].str());
    for (std::string c; std::getline(list, c, ',');) {
      c = std::regex_replace(c, std::regex(R"(^\s+|\s+$|["\[\]]|\s+ASC$)", std::regex::icase), "");
      columns.push_back(std::regex_replace(c, std::regex(R"(\s+ASC$)", std::regex::icase), ""));
    }
    const std::string kind = (*m)[2].str();
    out.emplace(std::string("dbo.") + (*m)[4].str(), (*m)[3].str(), (*m)[1].matched,
                kind.size() >= 9 && (kind[0] == 'C' || kind[0] == 'c'), columns);
  }
  return out;
}

// Primary keys as name -> CLUSTERED or NONCLUSTERED.
inline std::map<std::string, std::string> PrimaryKeyKindsOf(const std::string& script) {
  const std::regex key(R"re(CONSTRAINT\s+["\[]?(\w+)["\]]?\s+PRIMARY\s+KEY\s+(NONCLUSTERED|CLUSTERED))re", std::regex::icase);
  std::map<std::string, std::string> out;
  for (std::sregex_iterator m(script.begin(), script.end(), key), end; m != end; ++m) out[(*m)[1]] = (*m)[2];
  return out;
}

}  // namespace pagewright::testing

#endif  // PAGEWRIGHT_TESTS_EXPORT_SCRIPT_INDEXES_H_
