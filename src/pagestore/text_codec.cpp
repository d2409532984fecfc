/*
 * Turns database text into UTF-8. 8-bit bytes go through ICU converters cached per thread and
 * keyed by Windows code page. When the code page is unknown, the system ANSI code page is used,
 * and without any ICU data each byte keeps its Latin-1 meaning. UTF-16LE bytes are walked by
 * ForEachUtf16CodePoint and written straight into a presized buffer. Pure ASCII input never
 * reaches ICU, and the 8-bit path reaches UTF-8 through UTF-16, reusing the same decoder. UTF-8 to
 * UTF-16 conversion and JSON escaping complete the set.
 */
#include "pagestore/text_codec.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <map>
#include <memory>

namespace pagewright {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converters are not thread-safe; each thread keeps its own, opened on
// first use. A null entry remembers a code page ICU does not know.
UConverter* ConverterFor(int32_t codePage) {
  // Entries live until the thread ends; a failed open is stored as null so ICU is not asked again
  // for that code page.
  thread_local std::map<int32_t, ConverterPtr> converters;
  auto it = converters.find(codePage);
  if (it != converters.end()) return it->second.get();
  // For example, code page 1252 opens "windows-1252".
  std::string name = "windows-" + std::to_string(codePage);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name.c_str(), &status);
  // On failure any converter returned is closed and null is cached in its place.
  if (U_FAILURE(status)) {
    if (c) ucnv_close(c);
    c = nullptr;
  }
  converters.emplace(codePage, ConverterPtr(c));
  return c;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
  // Out-of-range values and surrogates are written as U+FFFD (EF BF BD).
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Zero and negative code pages are rejected without touching ICU; any other value opens and caches
// a converter as a side effect.
bool IsCodePageSupported(int32_t codePage) { return codePage > 0 && ConverterFor(codePage) != nullptr; }

namespace {

// Whether the first `n` bytes are all ASCII (their own UTF-8): checked
// eight bytes at a time, as most text is.
bool AllAscii(const uint8_t* data, size_t n) {
  size_t checked = 0;
  // Any byte with its high bit set makes the masked word nonzero; memcpy reads the eight bytes
  // without an alignment requirement.
  for (; checked + 8 <= n; checked += 8) {
    uint64_t word;
    std::memcpy(&word, data + checked, 8);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  // The remainder is checked byte by byte; for n = 11, eight bytes go as one word and three
  // singly.
  for (; checked < n; ++checked)
    if (data[checked] >= 0x80) return false;
  return true;
}

size_t UntilNul(ByteSpan bytes) {
  // memchr is not called on an empty span, whose data pointer may be null.
  const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  return nul == nullptr ? bytes.size() : static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes.data());
}

// The first `n` bytes converted from the code page into `out`.
void ConvertCodePage(ByteSpan bytes, size_t n, int32_t codePage, std::string& out) {
  const uint8_t* data = bytes.data();
  if (AllAscii(data, n)) {
    out.assign(reinterpret_cast<const char*>(data), n);  // keeps the room `out` had
    return;
  }
  out.clear();
  // A code page of zero or less goes straight to the system ANSI converter.
  UConverter* c = codePage > 0 ? ConverterFor(codePage) : nullptr;
  if (c == nullptr) c = ConverterFor(kSystemAnsiCodePage);
  if (c == nullptr) {  // no ICU data at all: keep Latin-1 meaning
    for (size_t i = 0; i < n; ++i) AppendUtf8(out, data[i]);
    return;
  }
  ucnv_reset(c);
  // If this room runs out, ICU reports a failure and the bytes take the replacement path below.
  std::u16string units(n * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = ucnv_toUChars(c, reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                              reinterpret_cast<const char*>(data), static_cast<int32_t>(n), &status);
  // ASCII bytes are kept and every other byte becomes U+FFFD.
  if (U_FAILURE(status)) {
    for (size_t i = 0; i < n; ++i) AppendUtf8(out, data[i] < 0x80 ? data[i] : 0xFFFD);
    return;
  }
  units.resize(static_cast<size_t>(len));
  // The UTF-16 decoder replaces the earlier contents of `out`.
  Utf16LeToUtf8(ByteSpan(reinterpret_cast<const uint8_t*>(units.data()), units.size() * 2), out);
}

}  // namespace

std::string CodePageToUtf8(ByteSpan bytes, int32_t codePage) {
  std::string out;
  // Only the bytes before the first zero are converted; CodePageTextToUtf8 converts them all.
  ConvertCodePage(bytes, UntilNul(bytes), codePage, out);
  return out;
}

std::string CodePageTextToUtf8(ByteSpan bytes, int32_t codePage) {
  std::string out;
  ConvertCodePage(bytes, bytes.size(), codePage, out);
  return out;
}

void CodePageTextToUtf8(ByteSpan bytes, int32_t codePage, std::string& out) {
  ConvertCodePage(bytes, bytes.size(), codePage, out);
}

namespace {

// Writes one code point as UTF-8 at `p` (room for 4 bytes); returns the end.
char* PutUtf8(char* p, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

void DecodeUtf16(ByteSpan bytes, bool stopAtNul, std::string& out) {
  const size_t units = bytes.size() / 2;
  // A UTF-16 code unit never takes more than three UTF-8 bytes (a pair of
  // two units takes four).
  out.resize(units * 3);
  char* p = out.data();
  ForEachUtf16CodePoint(bytes, [&](uint32_t cp) {
    if (cp < 0x80) {
      // Returning false ends the walk, so the NUL and everything after it are left out.
      if (cp == 0 && stopAtNul) return false;
      *p++ = static_cast<char>(cp);
      return true;
    }
    p = PutUtf8(p, cp);  // lone surrogates become U+FFFD
    return true;
  });
  // Shrinks the buffer to the bytes actually written.
  out.resize(static_cast<size_t>(p - out.data()));
}

}  // namespace

std::string Utf16LeToUtf8(ByteSpan bytes) {
  std::string out;
  DecodeUtf16(bytes, false, out);
  return out;
}
void Utf16LeToUtf8(ByteSpan bytes, std::string& out) { DecodeUtf16(bytes, false, out); }
std::string Utf16LeToUtf8UntilNul(ByteSpan bytes) {
  std::string out;
  DecodeUtf16(bytes, true, out);
  return out;
}
void Utf16LeToUtf8UntilNul(ByteSpan bytes, std::string& out) { DecodeUtf16(bytes, true, out); }

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // This is only a hint: a four-byte sequence yields two units.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      bool ok = i + len <= s.size();
      // The mask keeps the lead byte's payload bits (0x1F, 0x0F, 0x07 for lengths 2, 3, 4). For C3
      // A9, v = 3, then (3<<6)|0x29 = 0xE9.
      uint32_t v = b & (0x7F >> len);
      for (size_t k = 1; ok && k < len; ++k) {
        auto c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (c & 0x3F);
      }
      if (ok) {
        cp = v;
      } else {
        // A truncated or broken sequence consumes only its lead byte, emitted as U+FFFD; the next
        // byte is examined afresh.
        len = 1;
      }
    }
    // For example, U+1F600 minus 0x10000 is 0xF600, giving high unit 0xD800+0x3D = 0xD83D and low
    // unit 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
    }
    i += len;
  }
  return out;
}

void AppendJsonString(std::string_view text, std::string& out) {
  out.push_back('"');
  AppendJsonEscaped(text, out);
  out.push_back('"');
}

void AppendJsonEscaped(std::string_view text, std::string& out) {
  // Bytes of 0x80 and above, the parts of multibyte UTF-8, pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char kDigits[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kDigits[c >> 4]);
          out.push_back(kDigits[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

}  // namespace pagewright
