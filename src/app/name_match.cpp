/*
 * Resolves a typed object name against tree labels in stages. It first looks for an exact string
 * match. It then tries a case-insensitive match on the bare name, narrowed by schema when one was
 * typed. Ties are broken in favour of exact spelling, then the dbo schema. If several labels still
 * remain, the result has no index and suggests the first; if none remain, the nearest label by
 * edit distance is suggested when it is close enough.
 */
#include "app/name_match.h"

#include <algorithm>

#include "export/table_stream.h"

namespace pagewright {

namespace {

// Only ASCII A–Z is folded; every other byte passes through unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "[dbo].[Order Details]" -> {"dbo", "Order Details"}; a dot inside
// brackets belongs to the name, "]]" is a bracket in it.
std::vector<std::string> Parts(const std::string& text) {
  // Starts with one empty part, so empty input yields one empty part and "dbo." yields {"dbo",
  // ""}.
  std::vector<std::string> parts(1);
  bool bracketed = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (bracketed) {
      if (c == ']' && i + 1 < text.size() && text[i + 1] == ']') {
        parts.back().push_back(']');
        ++i;
      } else if (c == ']') {
        bracketed = false;
      } else {
        parts.back().push_back(c);
      }
    } else if (c == '[') {
      bracketed = true;
    } else if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

struct Split {
  std::string schema;  // lower case; empty for a bare name
  std::string bare;    // as spelt
};

// A label's schema is what stands before its first dot.
Split SplitLabel(const std::string& label) {
  // Only the first dot splits, so "a.b.c" gives schema "a" and bare "b.c".
  const size_t dot = label.find('.');
  if (dot == std::string::npos) return {{}, label};
  return {Lower(label.substr(0, dot)), label.substr(dot + 1)};
}

}  // namespace

NameMatch MatchName(const std::vector<std::string>& names, const std::string& wanted) {
  NameMatch m;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) return NameMatch{i, {}};
  // Only the last two parts count: "srv.dbo.x" is looked up as schema "dbo", bare "x".
  const std::vector<std::string> parts = Parts(wanted);
  const std::string bare = parts.back();
  const std::string schema = parts.size() >= 2 ? Lower(parts[parts.size() - 2]) : std::string();
  std::vector<size_t> matches;
  for (size_t i = 0; i < names.size(); ++i) {
    const Split s = SplitLabel(names[i]);
    if (Lower(s.bare) != Lower(bare)) continue;
    if (!schema.empty() && s.schema != schema) continue;
    matches.push_back(i);
  }
  // Each filter applies only while more than one candidate remains, and only if it keeps at least
  // one. Example: "orders" matches dbo.Orders and sales.orders, and the exact-spelling filter
  // keeps sales.orders.
  for (auto keep : {+[](const Split& s, const std::string& b) { return s.bare == b; },
                    +[](const Split& s, const std::string&) { return s.schema == "dbo"; }}) {
    if (matches.size() <= 1) break;
    std::vector<size_t> kept;
    for (size_t i : matches)
      if (keep(SplitLabel(names[i]), bare)) kept.push_back(i);
    if (!kept.empty()) matches = kept;
  }
  if (matches.size() == 1) return NameMatch{matches[0], {}};
  if (matches.size() > 1) {
    m.suggestion = names[matches[0]];  // ambiguous: name one with its schema
    return m;
  }
  const std::string whole = Lower(schema.empty() ? bare : schema + "." + bare);
  size_t best = std::string::npos;
  for (const std::string& name : names) {
    // The distance is the smaller of the whole-name and bare-name comparisons, so a mistyped
    // schema does not hide a close table name.
    const size_t d = std::min(EditDistance(whole, Lower(name)), EditDistance(Lower(bare), Lower(SplitLabel(name).bare)));
    if (d < best) {
      best = d;
      m.suggestion = name;
    }
  }
  // A suggestion is kept only within max(2, length/3) edits. "Shipers" has 7 characters and allows
  // 2, so dbo.Shippers at distance 1 is suggested.
  if (best == std::string::npos || best > std::max<size_t>(2, bare.size() / 3)) m.suggestion.clear();
  return m;
}

std::string NoSuchName(const std::string& what, const std::string& wanted, const std::string& suggestion) {
  return "no " + what + " named " + wanted + (suggestion.empty() ? "" : "; did you mean " + suggestion + "?");
}

}  // namespace pagewright
