#pragma once

// The README of the measured session, for the benchmarks: its size and its mix of styles and
// links.

#include "app/Readme/RichText.h"
#include "core/Rtf.h"

#include <cstdint>
#include <string>

namespace vantrelle::bench {

// A README as people write one, grown as large as the one of a measured session (1,440,111
// bytes): paragraphs of 4 to 20 runs of a few words, in the editor's styles, sizes, inks and
// alignments, with a link to one of forty-seven addresses every few runs.
inline RtfDocument proseWithLinks(std::size_t paragraphs) {
    // Words of two to nine letters drawn by a fixed sequence, so that the text compresses
    // about as well as prose does, not as well as a repeated phrase.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const auto aWord = [&] {
        std::string w;
        for (std::uint32_t n = 2 + (next() >> 8) % 8; n > 0; --n)
            w += char('a' + (next() >> 8) % 26);
        return w;
    };
    RtfDocument document;
    for (std::size_t p = 0; p < paragraphs; ++p) {
        RtfParagraph paragraph;
        paragraph.alignment = p % 11 == 5 ? RtfAlignment::center : RtfAlignment::left;
        const std::size_t runs = 4 + p % 17;
        for (std::size_t r = 0; r < runs; ++r) {
            RtfRun run;
            for (std::size_t w = 0; w < 3 + (p + r) % 6; ++w) run.text += aWord() + " ";
            switch ((p + r) % 9) {
            case 1:
                run.bold = true;
                break;
            case 2:
                run.italic = true;
                break;
            case 3:
                run.link = RtfLink("https://example.org/notes/" + std::to_string(p % 40));
                break;
            case 4:
                run.size = 36;
                run.bold = true;
                break;
            case 5:
                run.color = RichText::inks[1 + p % 3].color;
                break;
            case 6:
                run.underline = true;
                break;
            case 7:
                run.link = RtfLink("mailto:someone" + std::to_string(r % 7) + "@example.org");
                break;
            default:
                break;
            }
            paragraph.runs.push_back(std::move(run));
        }
        document.paragraphs.push_back(std::move(paragraph));
    }
    return document;
}

inline const Bytes& measuredReadme() {
    static const Bytes readme = [] {
        constexpr std::size_t measured = 1'440'111;
        std::size_t low = 1, high = 20000; // paragraphs: `low` fits, `high` does not
        while (high - low > 1) {
            const std::size_t mid = (low + high) / 2;
            (Rtf::write(proseWithLinks(mid)).size() <= measured ? low : high) = mid;
        }
        return Rtf::write(proseWithLinks(low));
    }();
    return readme;
}

} // namespace vantrelle::bench
