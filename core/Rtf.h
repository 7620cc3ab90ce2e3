#pragma once

// README bytes: a lenient reader of RTF into the README model and a writer of the small RTF
// dialect that a disk stores.

#include "core/Bytes.h"
#include "core/RtfDocument.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrelle::Rtf {

// Destinations whose whole group the reader skips: tables, pictures, headers, notes.
inline constexpr std::array<std::string_view, 22> skipped{
    "fonttbl",           "stylesheet", "info",       "pict",     "object",  "header",
    "headerl",           "headerr",    "headerf",    "footer",   "footerl", "footerr",
    "footerf",           "footnote",   "annotation", "filetbl",  "revtbl",  "listtable",
    "listoverridetable", "themedata",  "datastore",  "generator"};

// Control words that stand for one UTF-16 unit of text.
struct Character {
    std::string_view word;
    char16_t unit;
};
inline constexpr std::array<Character, 9> characters{{{"line", u'\n'},
                                                      {"tab", u'\t'},
                                                      {"emdash", u'\u2014'},
                                                      {"endash", u'\u2013'},
                                                      {"bullet", u'\u2022'},
                                                      {"lquote", u'\u2018'},
                                                      {"rquote", u'\u2019'},
                                                      {"ldblquote", u'\u201C'},
                                                      {"rdblquote", u'\u201D'}}};

// Reads any bytes and never fails: what it does not understand it ignores or clamps. Empty
// input gives a document without paragraphs.
RtfDocument parse(ByteView bytes);

// parse(bytes).plainText().
std::string plainText(ByteView bytes);

// Whether the bytes start with "{\rtf1".
bool isRtf(ByteView bytes);

// A link the README may carry: an http, https or mailto address (scheme in any case) without
// control characters, spaces or any of  " < > \ { } .
bool isSafeLink(std::optional<std::string_view> link);

// The reader keeps the first 4,096 units of a field instruction.
inline constexpr std::size_t maxInstructionUnits = 4096;

// The longest link target, as the writer stores it, that the reader takes back whole: the
// writer wraps a target as  HYPERLINK "…"  inside the instruction.
inline constexpr std::size_t maxStoredLinkLength = maxInstructionUnits - 12;

// Whether a link survives being written and read back: its target as the writer stores it
// (every byte above 0x7F as %XX) is at most maxStoredLinkLength long. A longer one is lost on
// the next load, so the editor refuses to make it.
bool linkFits(std::string_view target);

// The stored RTF of a document; empty bytes when no run has any text. Pure ASCII.
Bytes write(const RtfDocument& document);

// The stored RTF of plain text, one left-aligned paragraph per line; empty text gives empty
// bytes.
Bytes fromPlainText(std::string_view text);

} // namespace vantrelle::Rtf
