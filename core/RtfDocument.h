#pragma once

// The README's rich-text model: paragraphs of runs of styled text. Every text in it is UTF-8.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrelle {

namespace Rtf {
// Font size of text that names none, in half-points.
inline constexpr int defaultSize = 24;
} // namespace Rtf

enum class RtfAlignment { left, center, right };

struct RtfColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const RtfColor&, const RtfColor&) = default;
};

// The target of a link, read and compared as its text. Copies share one immutable text: a
// document read from a hostile file may carry one link of thousands of characters over
// hundreds of thousands of runs, which must not cost a copy per run.
class RtfLink {
  public:
    RtfLink(const char* text) : RtfLink(std::string(text)) {}
    RtfLink(std::string_view text) : RtfLink(std::string(text)) {}
    RtfLink(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

    const std::string& str() const { return *text_; }
    operator std::string_view() const { return *text_; }

    friend bool operator==(const RtfLink& a, const RtfLink& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }

  private:
    std::shared_ptr<const std::string> text_; // never null
};

// A stretch of text with one style. A line feed inside `text` is a line break within the
// paragraph, a tab a tab.
struct RtfRun {
    std::string text = {};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int size = Rtf::defaultSize;        // half-points
    std::optional<RtfColor> color = {}; // absent: the automatic text colour
    std::optional<RtfLink> link = {};

    friend bool operator==(const RtfRun&, const RtfRun&) = default;
};

struct RtfParagraph {
    RtfAlignment alignment = RtfAlignment::left;
    std::vector<RtfRun> runs = {}; // may be empty: an empty paragraph

    friend bool operator==(const RtfParagraph&, const RtfParagraph&) = default;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs = {}; // none: an empty README

    // The runs' texts of each paragraph, the paragraphs joined with a line feed.
    std::string plainText() const;

    friend bool operator==(const RtfDocument&, const RtfDocument&) = default;
};

} // namespace vantrelle

template <> struct std::hash<vantrelle::RtfColor> {
    std::size_t operator()(const vantrelle::RtfColor& c) const noexcept {
        return std::hash<std::uint32_t>{}(std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 |
                                          c.blue);
    }
};
