/*
 * Turns the text of a T-SQL creation script into a CreationScript. Tokenize scans the text once
 * into tokens that keep their byte offsets, drops comments, and marks each line holding only GO,
 * and the end of the text, as a batch end. Parser walks those tokens with one cursor and handles
 * CREATE/ALTER, INSERT, and string literals that start a definition; a nested Parser reads such a
 * string into the same script. Module definitions and unparsed values are cut from the raw text by
 * token offsets. ALTER TABLE only adds to tables parsed before it, and a later module of the same
 * name replaces an earlier one.
 */
#include "support/creation_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "pagestore/text_codec.h"

namespace pagewright::testing {

const ScriptTable* CreationScript::Table(const std::string& qualifiedName) const {
  for (const auto& t : tables)
    if (t.name == qualifiedName) return &t;
  return nullptr;
}

// Pointers into inserts, in script order; they stay valid only while that vector is not changed.
std::vector<const ScriptInsert*> CreationScript::InsertsInto(const std::string& qualifiedName) const {
  std::vector<const ScriptInsert*> out;
  for (const auto& i : inserts)
    if (i.table == qualifiedName) out.push_back(&i);
  return out;
}

std::string ReadScriptText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  // Bytes past the end read as 0, so files shorter than a byte-order mark are checked without
  // going out of range.
  auto byte = [&](size_t i) { return i < raw.size() ? static_cast<uint8_t>(raw[i]) : 0; };
  if (byte(0) == 0xFF && byte(1) == 0xFE)
    return Utf16LeToUtf8(ByteSpan(reinterpret_cast<const uint8_t*>(raw.data()) + 2, raw.size() - 2));
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return raw.substr(3);
  return raw;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string CatalogTypeText(const std::string& typeName, const std::vector<std::string>& arguments) {
  static const std::map<std::string, int> kFixed = {
      {"bigint", 8},   {"int", 4},           {"smallint", 2},  {"tinyint", 1},       {"bit", 1},
      {"money", 8},    {"smallmoney", 4},    {"datetime", 8},  {"smalldatetime", 4}, {"real", 4},
      {"float", 8},    {"uniqueidentifier", 16}, {"text", 16}, {"ntext", 16},        {"image", 16},
      {"timestamp", 8}, {"date", 3},         {"xml", -1},      {"sql_variant", 8016}};
  // Name and first argument are lowered, so MAX and max match. Examples: nvarchar(40) gives
  // "nvarchar(80)", nchar(10) gives "nchar(20)", varchar(max) gives "varchar(-1)", varchar with no
  // argument gives "varchar(1)", and decimal(10, 2) gives "decimal(9)".
  const std::string type = Lower(typeName);
  const std::string first = arguments.empty() ? "" : Lower(arguments[0]);
  int length = 0;
  // Checked before the fixed-size table, so float(24) gives "real(4)", while float(53) or float
  // with no argument gives "float(8)".
  if (type == "float" && !first.empty() && std::atoi(first.c_str()) <= 24) return "real(4)";
  if (type == "decimal" || type == "numeric") {
    const int precision = first.empty() ? 18 : std::atoi(first.c_str());
    // Only the precision counts; none means 18, which falls in the band that gives 9.
    length = precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
  } else if (auto it = kFixed.find(type); it != kFixed.end()) {
    length = it->second;
  } else {
    const bool wide = type == "nchar" || type == "nvarchar";
    const int declared = first.empty() ? 1 : first == "max" ? -1 : std::atoi(first.c_str());
    length = declared < 0 ? -1 : wide ? 2 * declared : declared;
  }
  return type + "(" + std::to_string(length) + ")";
}

namespace {

struct Token {
  // begin and end are byte offsets into the scanned text; the parser cuts definitions and
  // expression values out of the text with them.
  enum Kind { kWord, kName, kString, kNumber, kBinary, kSymbol, kBatchEnd } kind;
  std::string text;  // words as written; names and strings unquoted
  size_t begin = 0, end = 0;
};

bool IsWordChar(char c) {
  // @, # and $ keep variables and temporary table names whole, and bytes from 0x80 on keep UTF-8
  // letters inside words.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether only blanks lie between `from` and the line end (or start).
bool BlankTo(const std::string& s, size_t from, int step) {
  for (size_t i = from; i < s.size(); i += static_cast<size_t>(step)) {
    if (s[i] == '\n') return true;
    if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') return false;
    // Walking back, the start of the text counts as a line start; this check comes before the
    // unsigned index would wrap below zero.
    if (step < 0 && i == 0) return true;
  }
  return true;
}

// Splits the text into tokens, dropping comments; a line holding only GO
// ends a batch (and so does the end of the text).
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  // A doubled closing character stands for one: 'it''s' gives it's and [a]]b] gives a]b. An
  // unterminated quote runs to the end of the text. The token spans from the opening character, N
  // prefix included, to just after the closing one.
  auto quoted = [&](char close, Token::Kind kind, size_t begin, size_t from) {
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
    i = std::min(p + 1, s.size());
    out.push_back({kind, text, begin, i});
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
        if (s.compare(i, 2, "/*") == 0) ++depth, i += 2;
        else if (s.compare(i, 2, "*/") == 0) --depth, i += 2;
        else ++i;
      } while (depth > 0 && i < s.size());
    } else if (c == '\'' || ((c == 'N' || c == 'n') && next == '\'')) {
      // Tested before the word branch, so an N directly before a quote starts a Unicode string
      // rather than a word.
      quoted('\'', Token::kString, i, i + (c == '\'' ? 1 : 2));
    } else if (c == '[') {
      quoted(']', Token::kName, i, i + 1);
    } else if (c == '"') {
      quoted('"', Token::kName, i, i + 1);
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(next)))) {
      // A number, or binary 0x...: digits, letters and dots (no signed exponents).
      size_t e = i;
      while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
      // Letters stay in the token, so 0x15C2 is one binary token, while 1e-5 splits into the
      // number 1e, the symbol - and the number 5.
      const bool binary = c == '0' && (next == 'x' || next == 'X');
      out.push_back({binary ? Token::kBinary : Token::kNumber, s.substr(i, e - i), i, e});
      i = e;
    } else if (IsWordChar(c)) {
      size_t e = i;
      while (e < s.size() && IsWordChar(s[e])) ++e;
      std::string word = s.substr(i, e - i);
      // GO is a separator only when it is alone on its line with blanks around it; in "GO 5" or "x
      // GO" it stays a word.
      const bool separator = Lower(word) == "go" && (i == 0 || BlankTo(s, i - 1, -1)) && BlankTo(s, e, 1);
      out.push_back({separator ? Token::kBatchEnd : Token::kWord, word, i, e});
      i = e;
    } else {
      out.push_back({Token::kSymbol, std::string(1, c), i, i + 1});
      ++i;
    }
  }
  // This closing batch end is also the last token, which Peek returns for any position past the
  // end, so every loop that stops at a batch end terminates.
  out.push_back({Token::kBatchEnd, "", s.size(), s.size()});
  return out;
}

// The cursor p_ moves over t_. s_ refers to the caller's text, which must outlive the parser; a
// nested parser's text is a token of the outer parser.
class Parser {
 public:
  Parser(const std::string& text, CreationScript& script) : s_(text), t_(Tokenize(text)), script_(script) {}

  void Run() {
    while (p_ < t_.size()) {
      if (At(Token::kBatchEnd)) {
        // In "x\nGO\ny" the GO token ends at offset 4, the newline is found there, and the batch
        // starts at 5, the y. A GO on the last line with no newline gives the text's length.
        batchStart_ = std::min(s_.find('\n', Peek().end), s_.size() - 1) + 1;  // the line after GO
        ++p_;
      } else if (IsWord("CREATE") || IsWord("ALTER")) {
        Definition();
      } else if (IsWord("INSERT")) {
        Insert();
      } else if (At(Token::kString)) {
        // Dynamic SQL: EXEC('CREATE VIEW ...'), or a variable set to such
        // a text and run with sp_executesql.
        Parser nested(Peek().text, script_);
        // Strings that do not start with CREATE or ALTER of a known kind are passed over as one
        // token.
        if (nested.StartsDefinition()) nested.Run();
        ++p_;
      } else {
        ++p_;
      }
    }
  }

 private:
  // Type codes are two characters, with one-letter codes padded by a space; PROC and PROCEDURE
  // give the same code.
  static constexpr const char* kKinds[][2] = {
      {"VIEW", "V "}, {"PROCEDURE", "P "}, {"PROC", "P "}, {"TRIGGER", "TR"}, {"FUNCTION", "FN"}};

  bool StartsDefinition() const {
    if (!IsWord("CREATE") && !IsWord("ALTER")) return false;
    for (const auto& kind : kKinds)
      if (IsWord(kind[0], 1)) return true;
    return IsWord("TABLE", 1);
  }

  const Token& Peek(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
  bool At(Token::Kind k) const { return Peek().kind == k; }
  bool IsWord(const char* w, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::kWord && Lower(Peek(ahead).text) == Lower(w);
  }
  bool Accept(const char* w) {
    if (!IsWord(w) && !(Peek().kind == Token::kSymbol && Peek().text == w)) return false;
    ++p_;
    return true;
  }
  bool IsSymbol(const char* sym) const { return Peek().kind == Token::kSymbol && Peek().text == sym; }
  bool AtElementEnd() const { return At(Token::kBatchEnd) || IsSymbol(",") || IsSymbol(")"); }
  bool IsIdentifier() const { return At(Token::kWord) || At(Token::kName); }

  // "a", "s.a" or "d.s.a", as "s.a" with dbo for a missing schema.
  std::string QualifiedName() {
    std::vector<std::string> parts;
    // [d].[s].[Order Details] gives "s.Order Details" and Orders gives "dbo.Orders"; with four
    // parts only the last two count. When no identifier is found, the name is empty and nothing is
    // consumed.
    while (IsIdentifier()) {
      parts.push_back(Peek().text);
      ++p_;
      if (!IsSymbol(".")) break;
      ++p_;
    }
    if (parts.empty()) return {};
    const std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : "dbo";
    return schema + "." + parts.back();
  }

  // A parenthesised list of names (ASC/DESC dropped).
  std::vector<std::string> NameList() {
    std::vector<std::string> names;
    // With no opening parenthesis the list is empty and the cursor does not move; commas and other
    // non-identifiers inside are stepped over.
    if (!Accept("(")) return names;
    while (!At(Token::kBatchEnd) && !Accept(")")) {
      if (IsIdentifier() && !IsWord("ASC") && !IsWord("DESC")) names.push_back(Peek().text);
      ++p_;
    }
    return names;
  }

  // Steps over one token, or a whole parenthesised group.
  void SkipBalanced() {
    // Always moves at least one token, and stops at a batch end even inside an unclosed group.
    int depth = 0;
    do {
      if (IsSymbol("(")) ++depth;
      if (IsSymbol(")")) --depth;
      ++p_;
    } while (depth > 0 && !At(Token::kBatchEnd));
  }

  // The whole batch (from the line after the previous GO) up to the start
  // of the line that ends it; steps to its end.
  std::string Batch() {
    const size_t from = std::min(batchStart_, Peek().begin);
    while (!At(Token::kBatchEnd)) ++p_;
    size_t to = Peek().begin;
    // The final batch end sits at the text's length, so everything to the end is kept. A GO token
    // is cut back to the start of its line, which leaves the separator line out.
    if (to < s_.size()) {
      while (to > from && s_[to - 1] != '\n') --to;
    }
    return s_.substr(from, to - from);
  }

  void Definition() {
    if (IsWord("TABLE", 1)) {
      const bool create = IsWord("CREATE");
      p_ += 2;
      create ? CreateTable() : AlterTable();
      return;
    }
    for (const auto& kind : kKinds) {
      if (!IsWord(kind[0], 1)) continue;
      const size_t start = p_;
      p_ += 2;
      ScriptModule m{QualifiedName(), kind[1], ""};
      // RETURNS TABLE marks an inline table function (IF), and RETURNS @var TABLE marks a
      // multi-statement one (TF); any other return type keeps FN.
      if (m.typeCode == "FN") {
        while (!At(Token::kBatchEnd) && !IsWord("RETURNS")) ++p_;
        if (IsWord("TABLE", 1)) m.typeCode = "IF";
        else if (Peek(1).text.rfind('@', 0) == 0) m.typeCode = "TF";
      }
      p_ = start;
      // Batch leaves the cursor at the batch end, so statements inside a module body, such as an
      // INSERT in a procedure, are never collected.
      m.definition = Batch();
      auto same = [&](const ScriptModule& o) { return o.name == m.name; };
      // An earlier module with the same name is dropped, so of alternatives under IF ... ELSE the
      // last one stays.
      script_.modules.erase(std::remove_if(script_.modules.begin(), script_.modules.end(), same), script_.modules.end());
      script_.modules.push_back(std::move(m));
      return;
    }
    ++p_;
  }

  // One table constraint, or a column's PRIMARY KEY / REFERENCES, after an
  // optional CONSTRAINT name. Returns false when none starts here.
  bool Constraint(ScriptTable& table, const std::string& column) {
    std::string name;
    const size_t start = p_;
    // The token after CONSTRAINT is taken as the name, whatever its kind.
    if (Accept("CONSTRAINT")) {
      name = Peek().text;
      ++p_;
    }
    if (Accept("PRIMARY")) {
      Accept("KEY");
      if (!Accept("CLUSTERED")) Accept("NONCLUSTERED");
      table.primaryKeyName = name;
      // A column-level PRIMARY KEY keys on that column, and a table-level one takes the
      // parenthesised list; primaryKeyName is set even when it is empty.
      table.primaryKey = IsSymbol("(") ? NameList() : std::vector<std::string>{column};
      return true;
    }
    if (IsWord("FOREIGN") || IsWord("REFERENCES")) {
      // At column level the key column is the column itself, and FOREIGN KEY (a, b) replaces it;
      // referencedColumns stays empty when REFERENCES names no list.
      ScriptForeignKey fk{name, {column}, "", {}};
      if (Accept("FOREIGN")) {
        Accept("KEY");
        if (IsSymbol("(")) fk.columns = NameList();
      }
      Accept("REFERENCES");
      fk.referencedTable = QualifiedName();
      fk.referencedColumns = NameList();
      table.foreignKeys.push_back(std::move(fk));
      return true;
    }
    // UNIQUE, CHECK and DEFAULT are consumed but not recorded; for DEFAULT -1 the minus is stepped
    // over, then the 1.
    if (Accept("UNIQUE") || Accept("CHECK") || Accept("DEFAULT")) {
      // The expression of a DEFAULT or CHECK: a group or a single value.
      if (IsSymbol("-")) ++p_;
      if (!AtElementEnd()) SkipBalanced();
      return true;
    }
    p_ = start;
    return false;
  }

  // The texts between the commas of a parenthesised list: "(10, 2)" gives
  // "10" and "2", "(-1, 1)" gives "-1" and "1".
  std::vector<std::string> Arguments() {
    std::vector<std::string> out;
    // No parentheses give no arguments, while "()" gives one empty text, which CatalogTypeText
    // treats as absent.
    if (!Accept("(")) return out;
    for (out.emplace_back(); !At(Token::kBatchEnd) && !Accept(")");) {
      if (Accept(",")) out.emplace_back();
      else out.back() += t_[p_++].text;
    }
    return out;
  }

  void Column(ScriptTable& table) {
    ScriptColumn col;
    col.name = t_[p_++].text;
    const std::string type = t_[p_++].text;
    col.typeText = CatalogTypeText(type, Arguments());
    // typeName is taken from typeText, so a column declared float(24) has typeName "real".
    col.typeName = col.typeText.substr(0, col.typeText.find('('));
    while (!AtElementEnd()) {
      if (Accept("IDENTITY")) {
        const auto seed = Arguments();
        // IDENTITY(100, 5) gives "identity(100,5)"; no arguments, or any other count, give
        // "identity(1,1)".
        col.identity = seed.size() == 2 ? "identity(" + seed[0] + "," + seed[1] + ")" : "identity(1,1)";
        col.nullable = false;  // identity columns never hold NULL
      } else if (Accept("NOT")) {
        Accept("NULL");
        col.nullable = false;
      } else if (Accept("NULL")) {
        // NULL after IDENTITY leaves the column non-nullable.
        col.nullable = col.identity.empty();
      } else if (!Constraint(table, col.name)) {
        // Anything else, such as COLLATE and its name, is stepped over one token or group at a
        // time.
        SkipBalanced();
      }
    }
    table.columns.push_back(std::move(col));
  }

  void CreateTable() {
    ScriptTable table;
    table.name = QualifiedName();
    if (!Accept("(")) return;
    while (!At(Token::kBatchEnd) && !Accept(")")) {
      if (Accept(",")) continue;
      // A table constraint is tried first; leftovers after an element are skipped up to the next
      // comma or closing parenthesis.
      if (!Constraint(table, "")) Column(table);
      while (!AtElementEnd()) SkipBalanced();
    }
    // Temporary tables are parsed so that their tokens are consumed, but they are not recorded.
    if (table.name.find('#') != std::string::npos) return;  // a temporary table
    Finish(table);
    script_.tables.push_back(std::move(table));
  }

  // ALTER TABLE t [WITH CHECK|NOCHECK] ADD constraint[, constraint...]
  void AlterTable() {
    const std::string name = QualifiedName();
    if (Accept("WITH")) ++p_;
    if (!Accept("ADD")) return;
    // Only a table parsed before the ALTER is updated. A new column after ADD, or any other
    // non-constraint, ends the handling, and Finish runs only after a list that ends without a
    // comma.
    for (auto& table : script_.tables) {
      if (table.name != name) continue;
      do {
        if (!Constraint(table, "")) return;
      } while (Accept(","));
      Finish(table);
    }
  }

  // Key columns cannot hold NULL.
  static void Finish(ScriptTable& table) {
    // Runs again after each ALTER TABLE that adds constraints, so a key added later also marks its
    // columns.
    for (auto& c : table.columns)
      if (std::find(table.primaryKey.begin(), table.primaryKey.end(), c.name) != table.primaryKey.end()) c.nullable = false;
  }

  // A string operand of a concatenation: a literal, NCHAR(n),
  // REPLICATE(operand, n) or CAST(operand AS type); its text in `out`.
  bool StringOperand(size_t& at, std::string& out) {
    // at is a private cursor, so a failed match leaves p_ where it was; out is replaced, not
    // appended to.
    auto symbol = [&](const char* s) { return at < t_.size() && t_[at].kind == Token::kSymbol && t_[at].text == s; };
    auto word = [&](const char* w) { return at < t_.size() && t_[at].kind == Token::kWord && Lower(t_[at].text) == w; };
    auto number = [&](long& n) {
      if (at >= t_.size() || t_[at].kind != Token::kNumber) return false;
      n = std::atol(t_[at++].text.c_str());
      return true;
    };
    long n = 0;
    if (at < t_.size() && t_[at].kind == Token::kString) {
      out = t_[at++].text;
      return true;
    }
    if (word("nchar")) {
      ++at;
      // (++at, number(n)) steps over the opening parenthesis before reading the number.
      if (!symbol("(") || !(++at, number(n)) || !symbol(")")) return false;
      ++at;
      out.clear();
      // The code point n is appended through AppendUtf8, NCHAR(0) included.
      AppendUtf8(out, static_cast<uint32_t>(n));
      return true;
    }
    if (word("replicate")) {
      ++at;
      std::string piece;
      if (!symbol("(") || !StringOperand(++at, piece) || !symbol(",") || !(++at, number(n)) || !symbol(")")) return false;
      ++at;
      out.clear();
      // REPLICATE(N'ab', 3) gives "ababab"; a count of 0 or less gives empty text.
      for (long k = 0; k < n; ++k) out += piece;
      return true;
    }
    if (word("cast")) {
      ++at;
      if (!symbol("(") || !StringOperand(++at, out) || !word("as")) return false;
      // The target type is skipped by depth, so the parentheses of nvarchar(10) pass and the first
      // unmatched ) closes the CAST: CAST(N'x' AS nvarchar(10)) gives x.
      for (int depth = 0; ++at < t_.size();) {
        if (symbol("(")) ++depth;
        if (symbol(")") && depth-- == 0) break;
      }
      if (!symbol(")")) return false;
      ++at;
      return true;
    }
    return false;
  }

  // A value that is a concatenation of string operands (the export writes
  // text holding U+0000 so): its text.
  std::optional<std::string> StringExpression() {
    // N'a' + NCHAR(0) + N'b' gives a, U+0000 and b as one text.
    size_t at = p_;
    std::string text, piece;
    do {
      if (!StringOperand(at, piece)) return std::nullopt;
      text += piece;
    } while (at < t_.size() && t_[at].kind == Token::kSymbol && t_[at].text == "+" && ++at);
    // The concatenation must end the value. Anything else, such as a trailing + 1 or a non-string
    // operand, gives nullopt with p_ unmoved.
    if (at >= t_.size() || (t_[at].text != "," && t_[at].text != ")")) return std::nullopt;
    p_ = at;
    return text;
  }

  ScriptLiteral Value() {
    const size_t start = p_;
    // The order of these checks matters: a lone string, then a concatenation, then a bare NULL,
    // then raw text.
    if (At(Token::kString) && (Peek(1).text == "," || Peek(1).text == ")")) {
      return {LiteralKind::kString, t_[p_++].text};
    }
    if (auto text = StringExpression()) return {LiteralKind::kString, *text};
    if (IsWord("NULL") && (Peek(1).text == "," || Peek(1).text == ")")) {
      ++p_;
      return {LiteralKind::kNull, "NULL"};
    }
    while (!AtElementEnd()) SkipBalanced();
    // Raw text runs from the value's first token to the next comma or parenthesis at the same
    // depth, with comments between its tokens included and trailing blanks trimmed.
    const std::string text = s_.substr(t_[start].begin, Peek().begin - t_[start].begin);
    std::string trimmed = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
    const Token::Kind first = t_[start].kind;
    // -1.5 is the symbol - and the number 1.5, two tokens, so it is a number; 1e-5 (three tokens)
    // and CAST(0x0000 AS DateTime) are expressions.
    const bool signedNumber = (t_[start].text == "-" || t_[start].text == "+") && p_ == start + 2 &&
                              t_[start + 1].kind == Token::kNumber;
    if ((first == Token::kNumber && p_ == start + 1) || signedNumber) return {LiteralKind::kNumber, trimmed};
    if (first == Token::kBinary && p_ == start + 1) return {LiteralKind::kBinary, trimmed};
    return {LiteralKind::kExpression, trimmed};
  }

  // INSERT [INTO] t [(columns)] VALUES (values)[, (values)...]
  void Insert() {
    // Steps over INSERT, and INTO is optional. Without VALUES, as in INSERT ... SELECT, nothing is
    // recorded.
    ++p_;
    Accept("INTO");
    const std::string table = QualifiedName();
    std::vector<std::string> columns = IsSymbol("(") ? NameList() : std::vector<std::string>{};
    if (!Accept("VALUES")) return;
    do {
      if (!Accept("(")) return;
      // Each parenthesised row becomes its own ScriptInsert with the same table and column list.
      ScriptInsert row{table, columns, {}};
      while (!At(Token::kBatchEnd) && !Accept(")")) {
        row.values.push_back(Value());
        Accept(",");
      }
      script_.inserts.push_back(std::move(row));
    } while (Accept(","));
  }

  const std::string& s_;
  std::vector<Token> t_;
  size_t p_ = 0;
  size_t batchStart_ = 0;
  CreationScript& script_;
};

}  // namespace

CreationScript ParseCreationScript(const std::string& text) {
  CreationScript script;
  Parser(text, script).Run();
  return script;
}

}  // namespace pagewright::testing
