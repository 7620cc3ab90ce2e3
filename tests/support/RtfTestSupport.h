#pragma once

// A compact picture of a README model for table-driven tests: paragraphs joined by " / ", each
// "L|", "C|" or "R|" then its runs; a plain run is its text, a styled one is
// "(<words> <text>)" with b, i, u, s, fsN, #rrggbb and ->link.

#include "core/Bytes.h"
#include "core/RtfDocument.h"

#include <cstdio>
#include <string>

namespace vantrelle::test {

inline std::string describe(const RtfDocument& document) {
    std::string out;
    for (std::size_t p = 0; p < document.paragraphs.size(); ++p) {
        const RtfParagraph& paragraph = document.paragraphs[p];
        if (p > 0) out += " / ";
        out += paragraph.alignment == RtfAlignment::left     ? "L|"
               : paragraph.alignment == RtfAlignment::center ? "C|"
                                                             : "R|";
        for (const RtfRun& run : paragraph.runs) {
            std::string words;
            const auto add = [&](const std::string& w) { words += (words.empty() ? "" : " ") + w; };
            if (run.bold) add("b");
            if (run.italic) add("i");
            if (run.underline) add("u");
            if (run.strike) add("s");
            if (run.size != 24) add("fs" + std::to_string(run.size));
            if (run.color) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%02x%02x%02x", run.color->red, run.color->green,
                              run.color->blue);
                add(hex);
            }
            if (run.link) add("->" + run.link->str());
            out += words.empty() ? run.text : "(" + words + " " + run.text + ")";
        }
    }
    return out;
}

inline std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace vantrelle::test
