// Finding an object by the name a user typed: case-insensitive, bare or
// schema-qualified, with or without brackets ("Orders", "dbo.orders",
// "[dbo].[Orders]"), and a suggestion when nothing matches.
#ifndef PAGEWRIGHT_APP_NAME_MATCH_H_
#define PAGEWRIGHT_APP_NAME_MATCH_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pagewright {

struct NameMatch {
  std::optional<size_t> index;  // into the names searched
  std::string suggestion;       // when none matched: the likely one, or empty
};

// `names` are labels as the tree shows them: "schema.name", or a bare name
// for objects without a schema. A bare name held by several schemas means
// the one in dbo; several case variants, the one spelt exactly.
NameMatch MatchName(const std::vector<std::string>& names, const std::string& wanted);

// "no table named Shipers; did you mean dbo.Shippers?" for `what` "table".
std::string NoSuchName(const std::string& what, const std::string& wanted, const std::string& suggestion);

}  // namespace pagewright

#endif  // PAGEWRIGHT_APP_NAME_MATCH_H_
