/*
 * Decodes the bytes of a T-SQL script into UTF-8, reads its CREATE TABLE, ALTER TABLE ... ADD,
 * CREATE TYPE and sp_addtype statements into ScriptTable records, and turns one such table into a
 * TableLayout. Tokenize splits the text into words, names, strings, numbers, symbols and batch
 * ends. Reader then walks that token vector with a single cursor, dispatching on statement
 * keywords and stepping over anything else. Alias types gathered in aliases_ apply only to columns
 * read after their declaration. ScriptTableLayout maps each column to a ColumnDescriptor and
 * passes them to LayoutInCreationOrder.
 */
#include "catalog/script_tables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <tuple>

#include "catalog/creation_layout.h"
#include "catalog/table_layouts.h"
#include "pagestore/text_codec.h"
#include "records/value_format.h"

namespace pagewright {

// The encoding is chosen in order: byte-order marks, then zero-byte counts over at most the first
// 4096 bytes, then a UTF-8 validity scan that falls back to Windows-1252.
std::string ScriptText(ByteSpan b) {
  // Reads past the end give 0, so the mark checks on a span of 0 to 2 bytes never index out of
  // range.
  auto at = [&](size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
  if (at(0) == 0xFF && at(1) == 0xFE) return Utf16LeToUtf8(b.subspan(2));
  if (at(0) == 0xFE && at(1) == 0xFF) {
    // Drops the mark and, when the rest has odd length, the last byte so pairs swap evenly: 7
    // bytes leave 5 after the mark, and 4 are kept.
    std::vector<uint8_t> swapped(b.begin() + 2, b.end() - static_cast<std::ptrdiff_t>((b.size() - 2) % 2));
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return Utf16LeToUtf8(swapped);
  }
  // Only the UTF-8 mark is stripped here; the remaining bytes are returned without validation.
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return std::string(b.begin() + 3, b.end());
  // UTF-16 without a mark: ASCII text has a zero in every other byte.
  size_t oddZeros = 0, evenZeros = 0;
  const size_t probe = std::min<size_t>(b.size(), 4096);
  for (size_t i = 0; i < probe; ++i) (i % 2 ? oddZeros : evenZeros) += b[i] == 0 ? 1 : 0;
  // More than a third of the probed bytes zero at odd offsets means little endian: "AB" as 41 00
  // 42 00 gives probe 4, oddZeros 2, and 6 > 4. probe >= 4 keeps 2- and 3-byte inputs out of this
  // guess.
  if (probe >= 4 && oddZeros * 3 > probe) return Utf16LeToUtf8(b.subspan(0, b.size() & ~size_t{1}));
  if (probe >= 4 && evenZeros * 3 > probe && b.size() >= 2) {
    std::vector<uint8_t> swapped(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() & ~size_t{1}));
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return Utf16LeToUtf8(swapped);
  }
  // UTF-8 unless a byte sequence says otherwise; then Windows-1252.
  for (size_t i = 0; i < b.size();) {
    const uint8_t c = b[i];
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx
    // 3, 11110xxx 4; a continuation byte as lead gives 0 and fails.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = n > 0 && i + n <= b.size();
    for (size_t k = 1; valid && k < n; ++k) valid = (b[i + k] & 0xC0) == 0x80;
    // A single bad sequence sends the whole text through Windows-1252, not just that byte.
    if (!valid) return CodePageToUtf8(b, 1252);
    i += n;
  }
  return std::string(b.begin(), b.end());
}

namespace {

// The cast through unsigned char keeps bytes of 0x80 and above from reaching tolower as negative
// values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// kName holds bracketed or double-quoted identifiers, kWord bare ones; kBatchEnd marks GO lines
// and the end of the text.
struct Token {
  enum Kind { kWord, kName, kString, kNumber, kSymbol, kBatchEnd } kind;
  std::string text;  // names unquoted; words as written
};

// Bytes of 0x80 and above count as word characters, so a UTF-8 letter never splits an identifier.
bool WordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether only blanks stand between `from` and the end (step 1) or start
// (step -1) of its line.
bool BlankLine(const std::string& s, size_t from, int step) {
  // For step -1 the cast wraps and the addition counts down; the i == 0 check returns before the
  // index would wrap past the start.
  for (size_t i = from; i < s.size(); i += static_cast<size_t>(step)) {
    if (s[i] == '\n') return true;
    if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') return false;
    if (step < 0 && i == 0) return true;
  }
  // Running off the end of the text counts as a blank line.
  return true;
}

// The script's tokens, comments left out. A line holding only GO (and a
// repeat count) ends a batch.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  // Inside quotes a doubled closing character stands for one: 'it''s' gives it's. An unterminated
  // quote runs to the end of the text.
  auto quoted = [&](char close, Token::Kind kind, size_t from) {
    std::string text;
    size_t p = from;
    for (; p < s.size(); ++p) {
      if (s[p] == close && p + 1 < s.size() && s[p + 1] == close) {
        text += close;
        ++p;
      } else if (s[p] == close) {
        break;
      } else {
        text += s[p];
      }
    }
    // Moves past the closing character, clamped to the text's size when there was none.
    i = std::min(p + 1, s.size());
    out.push_back({kind, std::move(text)});
  };
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && next == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && next == '*') {
      int depth = 0;
      do {
        if (s.compare(i, 2, "/*") == 0) {
          ++depth;
          i += 2;
        } else if (s.compare(i, 2, "*/") == 0) {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      } while (depth > 0 && i < s.size());
    } else if (c == '\'' || ((c == 'N' || c == 'n') && next == '\'')) {
      // N'...' and n'...' skip the prefix and give the same kString token as a plain string.
      quoted('\'', Token::kString, i + (c == '\'' ? 1 : 2));
    } else if (c == '[') {
      quoted(']', Token::kName, i + 1);
    } else if (c == '"') {
      quoted('"', Token::kName, i + 1);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Letters and dots continue a number, so 1.5, 1e5 and 0x1F each stay one token; a minus sign
      // is a separate symbol.
      size_t e = i;
      while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
      out.push_back({Token::kNumber, s.substr(i, e - i)});
      i = e;
    } else if (WordChar(c)) {
      size_t e = i;
      while (e < s.size() && WordChar(s[e])) ++e;
      std::string word = s.substr(i, e - i);
      size_t after = e;
      while (after < s.size() && (s[after] == ' ' || s[after] == '\t')) ++after;
      while (after < s.size() && std::isdigit(static_cast<unsigned char>(s[after]))) ++after;  // GO 5
      // GO ends a batch only when it stands alone on its line: GOTO, or GO followed by more text
      // on the same line, stays a word.
      const bool go = Lower(word) == "go" && (i == 0 || BlankLine(s, i - 1, -1)) && BlankLine(s, after, 1);
      out.push_back({go ? Token::kBatchEnd : Token::kWord, std::move(word)});
      i = go ? after : e;
    } else {
      out.push_back({Token::kSymbol, std::string(1, c)});
      ++i;
    }
  }
  // A final kBatchEnd sentinel is always present, so Peek can clamp to it and AtEnd is true at the
  // end of the tokens.
  out.push_back({Token::kBatchEnd, ""});
  return out;
}

// A declared type: the system type id, its bytes as the catalog keeps them,
// precision and scale.
struct DeclaredType {
  int32_t systemTypeId = 0;
  int32_t maxLength = 0;
  int32_t precision = 0;
  int32_t scale = 0;
};

// Bytes for a fractional-seconds scale: 0–2 gives 3, 3–4 gives 4, 5–7 gives 5.
int32_t TimeBytes(int32_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// `arguments`: the texts between the parentheses, lower case ("40", "max").
DeclaredType TypeOf(const std::string& name, const std::vector<std::string>& arguments) {
  // Argument k counts only when it starts with a digit; a missing argument or "max" gives the
  // fallback.
  auto number = [&](size_t k, int32_t fallback) {
    return k < arguments.size() && !arguments[k].empty() && std::isdigit(static_cast<unsigned char>(arguments[k][0]))
               ? static_cast<int32_t>(std::strtol(arguments[k].c_str(), nullptr, 10))
               : fallback;
  };
  const bool max = !arguments.empty() && arguments[0] == "max";
  // Types whose id and byte length do not depend on arguments; -1 marks the unbounded ones.
  static const std::map<std::string, std::pair<int32_t, int32_t>> kFixed = {
      {"bigint", {127, 8}},       {"int", {56, 4}},          {"smallint", {52, 2}},  {"tinyint", {48, 1}},
      {"bit", {104, 1}},          {"money", {60, 8}},        {"smallmoney", {122, 4}}, {"datetime", {61, 8}},
      {"smalldatetime", {58, 4}}, {"real", {59, 4}},         {"date", {40, 3}},      {"uniqueidentifier", {36, 16}},
      {"text", {35, 16}},         {"ntext", {99, 16}},       {"image", {34, 16}},    {"timestamp", {189, 8}},
      {"rowversion", {189, 8}},   {"xml", {241, -1}},        {"sql_variant", {98, 8016}},
      {"hierarchyid", {240, 892}}, {"geometry", {240, -1}},  {"geography", {240, -1}}, {"sysname", {231, 256}}};
  DeclaredType t;
  if (auto it = kFixed.find(name); it != kFixed.end()) {
    t.systemTypeId = it->second.first;
    t.maxLength = it->second.second;
  } else if (name == "decimal" || name == "numeric" || name == "dec") {
    t.systemTypeId = name == "numeric" ? 108 : 106;
    t.precision = number(0, 18);
    t.scale = number(1, 0);
    // The length follows from precision, e.g. decimal(10,2) passes precision 10 and scale 2 to
    // FixedSizeOf.
    t.maxLength = FixedSizeOf(StoredType{t.systemTypeId, 0, t.precision, t.scale});
  } else if (name == "float") {
    const int32_t bits = number(0, 53);
    // float(n) with n up to 24 is the 4-byte type; a bare float defaults to 53 and takes 8 bytes.
    t.systemTypeId = bits <= 24 ? 59 : 62;
    t.maxLength = bits <= 24 ? 4 : 8;
  } else if (name == "time" || name == "datetime2" || name == "datetimeoffset") {
    t.scale = number(0, 7);
    t.systemTypeId = name == "time" ? 41 : name == "datetime2" ? 42 : 43;
    // datetime2(3): 4 + 3 = 7 bytes; datetimeoffset with the default scale 7: 5 + 5 = 10; time(0):
    // 3.
    t.maxLength = TimeBytes(t.scale) + (name == "time" ? 0 : name == "datetime2" ? 3 : 5);
  } else {
    static const std::map<std::string, std::pair<int32_t, int32_t>> kSized = {
        {"char", {175, 1}},   {"character", {175, 1}}, {"varchar", {167, 1}}, {"nchar", {239, 2}},
        {"nvarchar", {231, 2}}, {"binary", {173, 1}},  {"varbinary", {165, 1}}};
    auto sized = kSized.find(name);
    // An unrecognised name leaves every field 0, the "unknown type" id of ScriptColumn.
    if (sized == kSized.end()) return t;
    t.systemTypeId = sized->second.first;
    // The byte length is the argument times bytes per character: nvarchar(40) gives 80, nchar with
    // no argument 2, and varchar(max) -1.
    t.maxLength = max ? -1 : number(0, 1) * sized->second.second;
  }
  return t;
}

class Reader {
 public:
  explicit Reader(const std::string& text) : t_(Tokenize(text)) {}

  // Statements are found by keyword pairs wherever they stand; every other token is skipped one at
  // a time. tables_ is moved out, so Run is meant to be called once.
  std::vector<ScriptTable> Run() {
    while (p_ < t_.size()) {
      if (IsWord("CREATE") && IsWord("TABLE", 1)) {
        p_ += 2;
        CreateTable();
      } else if (IsWord("CREATE") && IsWord("TYPE", 1)) {
        p_ += 2;
        CreateType();
      } else if (IsWord("ALTER") && IsWord("TABLE", 1)) {
        p_ += 2;
        AlterTable();
      } else if (IsWord("sp_addtype")) {
        ++p_;
        AddType();
      } else {
        ++p_;
      }
    }
    return std::move(tables_);
  }

 private:
  // Reads beyond the last token return the sentinel kBatchEnd instead of indexing out of range.
  const Token& Peek(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
  bool At(Token::Kind k) const { return Peek().kind == k; }
  bool IsWord(const char* w, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::kWord && Lower(Peek(ahead).text) == Lower(w);
  }
  bool IsSymbol(const char* sym) const { return Peek().kind == Token::kSymbol && Peek().text == sym; }
  // Matches either a word, case-insensitively, or a symbol, and consumes it.
  bool Accept(const char* w) {
    if (!IsWord(w) && !IsSymbol(w)) return false;
    ++p_;
    return true;
  }
  bool IsIdentifier() const { return At(Token::kWord) || At(Token::kName); }
  bool AtEnd() const { return At(Token::kBatchEnd); }
  // Where a statement ends that no parenthesis closes (ALTER TABLE ... ADD):
  // a semicolon or the first word of the next statement.
  bool AtStatementEnd() const {
    if (AtEnd() || IsSymbol(";")) return true;
    static const char* const kStatements[] = {"CREATE", "ALTER", "INSERT", "DROP",  "EXEC", "EXECUTE", "PRINT",
                                              "DECLARE", "IF",   "BEGIN",  "USE",   "GRANT", "SELECT",  "UPDATE"};
    for (const char* w : kStatements)
      if (IsWord(w)) return true;
    return false;
  }

  // "t", "s.t", "d.s.t" or "d..t": the schema (dbo when none) and name.
  std::pair<std::string, std::string> QualifiedName() {
    // For [db]..[t] the tokens db . . t give parts db, "", t; the empty schema then becomes dbo.
    // For s.t and d.s.t the schema is s.
    std::vector<std::string> parts;
    for (;;) {
      if (IsIdentifier()) {
        parts.push_back(Peek().text);
        ++p_;
      } else if (IsSymbol(".") && !parts.empty()) {
        parts.push_back("");  // d..t: the schema left out
      } else {
        break;
      }
      if (!IsSymbol(".")) break;
      ++p_;
    }
    // No identifier gives an empty pair; callers test the name for emptiness.
    if (parts.empty()) return {};
    const std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : "";
    return {schema.empty() ? "dbo" : schema, parts.back()};
  }

  // Steps over one token, or a whole parenthesised group.
  void SkipBalanced() {
    // At "(" the cursor moves past the matching ")"; otherwise it moves past one token. An
    // unbalanced group stops at the batch end.
    int depth = 0;
    do {
      if (IsSymbol("(")) ++depth;
      if (IsSymbol(")")) --depth;
      ++p_;
    } while (depth > 0 && !AtEnd());
  }

  // The texts between a type's parentheses, lower case.
  std::vector<std::string> Arguments() {
    // Tokens between commas are joined and lower-cased, so (10, 2) gives "10" and "2". Without "("
    // the result is empty.
    std::vector<std::string> out;
    if (!Accept("(")) return out;
    std::string current;
    while (!AtEnd() && !IsSymbol(")")) {
      if (IsSymbol(",")) {
        out.push_back(current);
        current.clear();
      } else {
        current += Lower(Peek().text);
      }
      ++p_;
    }
    out.push_back(current);
    Accept(")");
    return out;
  }

  // A type reference: [schema.]name[(arguments)], alias types resolved.
  bool Type(ScriptColumn& c) {
    if (!IsIdentifier()) return false;
    std::string name = Lower(Peek().text);
    ++p_;
    // A schema prefix is dropped: dbo.MyType looks up "mytype".
    if (IsSymbol(".") && (Peek(1).kind == Token::kWord || Peek(1).kind == Token::kName)) {
      p_ += 1;
      name = Lower(Peek().text);
      ++p_;
    }
    // Multi-word type names are folded into single names: double precision, national char[acter]
    // [varying] and char[acter] varying.
    if (name == "double" && IsWord("precision")) {
      ++p_;
      name = "float";
    }
    if ((name == "national") && (IsWord("character") || IsWord("char"))) {
      ++p_;
      name = IsWord("varying") ? (++p_, "nvarchar") : "nchar";
    } else if ((name == "char" || name == "character") && IsWord("varying")) {
      ++p_;
      name = "varchar";
    }
    const std::vector<std::string> arguments = Arguments();
    c.typeName = name;
    // An alias copies its base's resolved fields, nullability included; any arguments written
    // after the alias are read and discarded.
    if (auto alias = aliases_.find(name); alias != aliases_.end()) {
      const ScriptColumn& base = alias->second;
      c.typeName = base.typeName;
      c.systemTypeId = base.systemTypeId;
      c.maxLength = base.maxLength;
      c.precision = base.precision;
      c.scale = base.scale;
      c.nullable = base.nullable;
      return true;
    }
    const DeclaredType t = TypeOf(name, arguments);
    c.systemTypeId = t.systemTypeId;
    c.maxLength = t.maxLength;
    c.precision = t.precision;
    c.scale = t.scale;
    return true;
  }

  // The options after a column's type, up to the comma or parenthesis that
  // ends its definition (or the end of the statement outside parentheses).
  void ColumnOptions(ScriptColumn& c) {
    // Outside parentheses (ALTER TABLE ... ADD), the start of the next statement also ends the
    // column.
    while (!AtEnd() && !IsSymbol(",") && !IsSymbol(")") && !(!parenthesised_ && AtStatementEnd())) {
      if (IsWord("NOT") && IsWord("NULL", 1)) {
        c.nullable = false;
        p_ += 2;
      } else if (IsWord("NOT") && IsWord("FOR", 1)) {
        c.notForReplication = true;
        // Steps over three tokens on the assumption that REPLICATION follows FOR.
        p_ += 3;  // NOT FOR REPLICATION
      } else if (Accept("NULL")) {
        c.nullable = true;
      } else if (Accept("IDENTITY")) {
        std::vector<std::string> args = Arguments();
        // IDENTITY(100, 5) gives "identity(100,5)"; with fewer than two arguments the text is
        // "identity(1,1)".
        c.identity = "identity(" + (args.size() >= 2 ? args[0] + "," + args[1] : std::string("1,1")) + ")";
        c.nullable = false;
      } else if (Accept("COLLATE")) {
        if (IsIdentifier()) c.collation = Peek().text;
        // The token after COLLATE is consumed whether or not it is an identifier.
        ++p_;
      } else if (Accept("PERSISTED")) {
        c.persisted = true;
      } else if (IsWord("PRIMARY") && IsWord("KEY", 1)) {
        c.nullable = false;
        p_ += 2;
      } else if (IsSymbol("(")) {
        // Groups such as DEFAULT (getdate()) or CHECK (a > 0) are skipped whole, so their inner
        // commas and parentheses do not end the column.
        SkipBalanced();
      } else {
        ++p_;  // CONSTRAINT name, DEFAULT, CHECK, UNIQUE, REFERENCES, ROWGUIDCOL, SPARSE ...
      }
    }
  }

  // One column definition; false when a table constraint or index stands
  // here instead.
  bool Column(ScriptColumn& c) {
    static const char* const kConstraintWords[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK", "INDEX",
                                                    "PERIOD"};
    // These leading words mark a table-level element, which the caller skips.
    if (At(Token::kWord))
      for (const char* w : kConstraintWords)
        if (IsWord(w)) return false;
    if (!IsIdentifier()) return false;
    c.name = Peek().text;
    ++p_;
    // A computed column has no type, so systemTypeId stays 0.
    if (Accept("AS")) {
      c.computed = true;
      // The expression runs to the first PERSISTED, NOT NULL, comma or
      // closing parenthesis outside parentheses.
      while (!AtEnd() && !IsSymbol(",") && !IsSymbol(")") && !IsWord("PERSISTED") && !IsWord("NOT") &&
             !IsWord("CONSTRAINT"))
        SkipBalanced();
      ColumnOptions(c);
      return true;
    }
    // Type fails only when no identifier follows the column name.
    if (!Type(c)) return false;
    ColumnOptions(c);
    return true;
  }

  // The element list of CREATE TABLE (...) or of ALTER TABLE ... ADD.
  void Elements(std::vector<ScriptColumn>& columns, bool parenthesised) {
    // Stored for ColumnOptions, which needs to know whether a closing parenthesis or a statement
    // end ends the list.
    parenthesised_ = parenthesised;
    while (!AtEnd() && !(!parenthesised && AtStatementEnd())) {
      ScriptColumn c;
      // The start is kept so a non-column element can be rewound and skipped as a whole.
      const size_t start = p_;
      if (Column(c)) {
        if (!c.name.empty()) columns.push_back(std::move(c));
      } else {
        p_ = start;
        while (!AtEnd() && !IsSymbol(",") && !IsSymbol(")") && !(!parenthesised && AtStatementEnd())) SkipBalanced();
      }
      if (Accept(",")) continue;
      // Anything other than a comma ends the list; in CREATE TABLE the closing parenthesis is
      // consumed as well.
      if (parenthesised) Accept(")");
      return;
    }
  }

  void CreateTable() {
    ScriptTable table;
    std::tie(table.schema, table.name) = QualifiedName();
    if (table.name.empty() || !Accept("(")) return;
    Elements(table.columns, true);
    // A table with no readable columns is not recorded and does not replace an earlier definition.
    if (table.columns.empty()) return;
    auto same = [&](const ScriptTable& t) {
      return Lower(t.schema) == Lower(table.schema) && Lower(t.name) == Lower(table.name);
    };
    // A repeated name, compared case-insensitively, removes the earlier table, so the last
    // definition stands at the end of the list.
    tables_.erase(std::remove_if(tables_.begin(), tables_.end(), same), tables_.end());
    tables_.push_back(std::move(table));
  }

  // ALTER TABLE t ADD column ...: the columns go after the table's own.
  void AlterTable() {
    const auto qualified = QualifiedName();
    const std::string schema = Lower(qualified.first), name = Lower(qualified.second);
    // Steps over WITH and the CHECK or NOCHECK word after it.
    if (IsWord("WITH")) p_ += 2;  // WITH CHECK / NOCHECK
    // Only ADD is handled; any other ALTER TABLE form returns, and Run skips its tokens.
    if (!Accept("ADD")) return;
    auto it = std::find_if(tables_.begin(), tables_.end(), [&](const ScriptTable& t) {
      return Lower(t.schema) == schema && Lower(t.name) == name;
    });
    // Columns are added only to a table the script created earlier.
    if (it == tables_.end()) return;
    std::vector<ScriptColumn> added;
    Elements(added, false);
    it->columns.insert(it->columns.end(), added.begin(), added.end());
  }

  // CREATE TYPE [s.]name FROM base [NULL | NOT NULL]
  void CreateType() {
    // Aliases are keyed by lower-case name without schema. A following NULL or NOT NULL is not
    // consumed here; Run skips those tokens.
    const std::string name = Lower(QualifiedName().second);
    if (name.empty() || !Accept("FROM")) return;
    ScriptColumn base;
    if (!Type(base)) return;
    if (IsWord("NOT") && IsWord("NULL", 1)) base.nullable = false;
    aliases_[name] = base;
  }

  // EXEC sp_addtype N'name', N'base', N'NOT NULL'
  void AddType() {
    std::vector<std::string> args;
    // Reads up to three comma-separated arguments; EXEC and EXECUTE are not counted as arguments.
    while (!AtEnd() && args.size() < 3) {
      if (At(Token::kString) || At(Token::kName) || (At(Token::kWord) && !IsWord("EXEC") && !IsWord("EXECUTE")))
        args.push_back(Peek().text);
      ++p_;
      if (!IsSymbol(",")) break;
      ++p_;
    }
    if (args.size() < 2) return;
    // The base type text, e.g. 'varchar(20)', is tokenized by a fresh Reader. That Reader has no
    // aliases, so an alias base type is not resolved here.
    Reader base(args[1]);
    ScriptColumn c;
    if (!base.Type(c)) return;
    // A third argument containing "not" in any case, e.g. 'NOT NULL', makes the alias not
    // nullable; otherwise it is nullable.
    c.nullable = !(args.size() >= 3 && Lower(args[2]).find("not") != std::string::npos);
    aliases_[Lower(args[0])] = c;
  }

  // Always ends with the kBatchEnd sentinel.
  std::vector<Token> t_;
  size_t p_ = 0;
  bool parenthesised_ = true;
  // Tables in creation order.
  std::vector<ScriptTable> tables_;
  // Lower-case alias name mapped to its resolved base column.
  std::map<std::string, ScriptColumn> aliases_;
};

// The ids TypeOf gives char, varchar, nchar, nvarchar, text and ntext; only these columns receive
// a collation.
bool CharacterType(int32_t id) { return id == 175 || id == 167 || id == 239 || id == 231 || id == 35 || id == 99; }

}  // namespace

std::vector<ScriptTable> ReadScriptTables(const std::string& text) { return Reader(text).Run(); }

TableLayout ScriptTableLayout(const ScriptTable& table, int32_t collationId, const CollationTable* collations) {
  std::vector<ColumnDescriptor> columns;
  bool known = true;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ScriptColumn& s = table.columns[i];
    const std::string typeName = SystemTypeName(s.systemTypeId);
    ColumnDescriptor c;
    // A non-persisted computed column keeps its name but has no stored data.
    if (s.computed && !s.persisted) {
      c.name = s.name;
      c.computed = 1;
      c.physicalColumnId = kNotStoredColumn;
    } else if (typeName.empty() || s.computed) {
      // A persisted computed column's type is its expression's: unknown.
      known = false;
      c = UnnamedColumn(static_cast<int32_t>(i + 1), StoredType{s.systemTypeId, s.maxLength, s.precision, s.scale});
      c.name = s.name;
    } else {
      // The type text carries the stored byte length, e.g. "nvarchar(80)" for nvarchar(40). image
      // (34) gets kTypeImage instead of TypeIndexOf's index.
      c = DescribeColumn(s.name, typeName + "(" + std::to_string(s.maxLength) + ")",
                         s.systemTypeId == 34 ? kTypeImage : TypeIndexOf(s.systemTypeId));
      c.precision = static_cast<uint8_t>(s.precision);
      c.scale = static_cast<uint8_t>(s.scale);
    }
    // Column ids are 1-based in script order; a stored column's physical id is the same number.
    c.columnId = static_cast<int32_t>(i + 1);
    if (c.physicalColumnId != kNotStoredColumn) c.physicalColumnId = c.columnId;
    c.nullable = s.nullable ? 1 : 0;
    c.identityText = s.identity;
    c.identityNotForReplication = s.notForReplication ? 1 : 0;
    if (CharacterType(s.systemTypeId)) {
      // The database collation applies unless the COLLATE name matches an entry
      // case-insensitively; with several matches, the last one wins.
      c.collationId = collationId;
      if (collations != nullptr && !s.collation.empty())
        for (const auto& [id, entry] : *collations)
          if (Lower(entry.name) == Lower(s.collation)) c.collationId = static_cast<int32_t>(id);
    }
    columns.push_back(std::move(c));
  }
  TableLayout layout = LayoutInCreationOrder(std::move(columns), LayoutSource::kCreationScript);
  if (!known) layout.shape.known = false;
  layout.detail = table.QualifiedName();
  return layout;
}

}  // namespace pagewright
