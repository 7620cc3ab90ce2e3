#include "core/Rtf.h"

#include "core/Format.h"

#include <algorithm>

namespace vantrelle {

std::string RtfDocument::plainText() const {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out += '\n';
        for (const RtfRun& run : paragraphs[i].runs) out += run.text;
    }
    return out;
}

namespace Rtf {

std::string plainText(ByteView bytes) {
    return parse(bytes).plainText();
}

bool isRtf(ByteView bytes) {
    const ByteView signature = bytesOf(Format::rtfSignature);
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin());
}

namespace {

// ASCII-only lowering is exact here: no non-ASCII character lowers to one of these prefixes'
// letters except the Kelvin sign, and "k" is not among them.
bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

} // namespace

bool isSafeLink(std::optional<std::string_view> link) {
    if (!link) return false;
    const std::string_view text = *link;
    if (!startsWithIgnoringCase(text, "http://") && !startsWithIgnoringCase(text, "https://") &&
        !startsWithIgnoringCase(text, "mailto:"))
        return false;
    // In UTF-8 a byte at or below 0x20 is always a whole character at or below U+0020.
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == '"' || c == '<' || c == '>' || c == '\\' || c == '{' || c == '}';
    });
}

} // namespace Rtf
} // namespace vantrelle
