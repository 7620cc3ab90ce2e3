// The RTF writer: one font, an optional colour table, one \pard per paragraph, runs in braces
// with their formatting words and every character above U+007E as a \u escape, so that the
// output is pure ASCII.

#include "core/Rtf.h"

#include <algorithm>

namespace vantrelle::Rtf {
namespace {

constexpr std::string_view header =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Helvetica;}}";
constexpr std::string_view paragraphEnd = "\\par\n";

// The next code point of UTF-8 text; a byte that does not start a well-formed sequence counts
// as U+FFFD on its own, so malformed text is written as replacement characters.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    }
    if (length == 0 || text.size() - i < length) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = c << 6 | (byte(i + k) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return c;
}

void appendUnitEscape(std::string& out, char16_t unit) {
    out += "\\u";
    out += std::to_string(std::int16_t(unit));
    out += '?';
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == '\n') {
            out += "\\line ";
        } else if (c >= 0x20 && c <= 0x7E) {
            out += char(c);
        } else if (c >= 0x10000) {
            appendUnitEscape(out, char16_t(0xD800 + ((c - 0x10000) >> 10)));
            appendUnitEscape(out, char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else if (c >= 0x7F) {
            appendUnitEscape(out, char16_t(c));
        }
        // Carriage returns and other control characters are not written.
    }
    return out;
}

// A link target holds no space, quotation mark, backslash or brace (it passed isSafeLink), so
// it goes between the quotation marks as it is, except that every byte above 0x7F is written
// as %XX: raw bytes would be read back one by one as Windows-1252 characters, a different
// address, while the escaped form keeps the file ASCII and names the same address.
void appendTarget(std::string& out, std::string_view target) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (char ch : target) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 0x0F];
        }
    }
}

void writeRun(std::string& out, const RtfRun& run, const std::vector<RtfColor>& colors) {
    std::string words;
    if (run.bold) words += "\\b";
    if (run.italic) words += "\\i";
    if (run.underline) words += "\\ul";
    if (run.strike) words += "\\strike";
    // A size the reader would clamp is not written and reads back as the default.
    if (run.size >= 2 && run.size <= 400 && run.size != defaultSize)
        words += "\\fs" + std::to_string(run.size);
    if (run.color) {
        const auto index = std::find(colors.begin(), colors.end(), *run.color) - colors.begin();
        words += "\\cf" + std::to_string(index + 1);
    }
    const bool linked = isSafeLink(run.link);
    if (linked) {
        out += "{\\field{\\*\\fldinst HYPERLINK \"";
        appendTarget(out, *run.link);
        out += "\"}{\\fldrslt ";
    }
    if (words.empty()) {
        out += escape(run.text);
    } else {
        out += '{';
        out += words;
        out += ' ';
        out += escape(run.text);
        out += '}';
    }
    if (linked) out += "}}";
}

Bytes bytesOfText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

Bytes write(const RtfDocument& document) {
    const auto hasText = [](const RtfParagraph& p) {
        return std::any_of(p.runs.begin(), p.runs.end(),
                           [](const RtfRun& r) { return !r.text.empty(); });
    };
    if (std::none_of(document.paragraphs.begin(), document.paragraphs.end(), hasText)) return {};

    // Colours in order of first use, empty runs included; entry 0 is the automatic colour.
    std::vector<RtfColor> colors;
    for (const RtfParagraph& p : document.paragraphs)
        for (const RtfRun& r : p.runs)
            if (r.color && std::find(colors.begin(), colors.end(), *r.color) == colors.end())
                colors.push_back(*r.color);

    std::string out(header);
    if (!colors.empty()) {
        out += "{\\colortbl;";
        for (const RtfColor& c : colors)
            out += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) +
                   "\\blue" + std::to_string(c.blue) + ";";
        out += '}';
    }
    for (const RtfParagraph& p : document.paragraphs) {
        out += "\\pard";
        if (p.alignment == RtfAlignment::center) out += "\\qc";
        if (p.alignment == RtfAlignment::right) out += "\\qr";
        out += "\\f0\\fs24 ";
        for (const RtfRun& r : p.runs)
            if (!r.text.empty()) writeRun(out, r, colors);
        out += paragraphEnd;
    }
    out += '}';
    return bytesOfText(out);
}

bool linkFits(std::string_view target) {
    std::size_t stored = 0;
    for (char ch : target) stored += static_cast<unsigned char>(ch) < 0x80 ? 1 : 3;
    return stored <= maxStoredLinkLength;
}

Bytes fromPlainText(std::string_view text) {
    if (text.empty()) return {};
    std::string out(header);
    out += "\\pard\\f0\\fs24 ";
    // Lines end at a line feed, a carriage return, or the pair of them; a trailing line end
    // gives a final empty line.
    std::size_t start = 0;
    for (std::size_t i = 0;; ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            out += escape(text.substr(start, i - start));
            out += paragraphEnd;
            if (i == text.size()) break;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    out += '}';
    return bytesOfText(out);
}

} // namespace vantrelle::Rtf
