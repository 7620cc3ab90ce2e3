#include "app/Readme/RichText.h"

#include "core/Rtf.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>

namespace vantrelle::RichText {
namespace {

// Pasted HTML may size text in pixels; CSS counts 96 of them to the inch, 72 points.
constexpr double pointsPerPixel = 72.0 / 96.0;

QTextBlockFormat blockFormat(RtfAlignment alignment) {
    QTextBlockFormat block;
    // A left paragraph keeps the natural alignment, which follows the text's direction.
    if (alignment == RtfAlignment::center) block.setAlignment(Qt::AlignHCenter);
    if (alignment == RtfAlignment::right) block.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    block.setBottomMargin(paragraphSpacing);
    return block;
}

RtfAlignment alignmentOf(const QTextBlockFormat& block) {
    if (!block.hasProperty(QTextFormat::BlockAlignment)) return RtfAlignment::left;
    const Qt::Alignment horizontal = block.alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter) return RtfAlignment::center;
    if (horizontal & Qt::AlignRight) return RtfAlignment::right;
    return RtfAlignment::left; // left, leading or justified
}

// One character format per distinct style and link. Qt hashes a format's properties when the
// document stores it, and a format used again keeps its hash, so a long link laid over many
// runs is converted and hashed once rather than once per run.
class Formats {
  public:
    const QTextCharFormat& of(const RtfRun& run) {
        const std::uint32_t color = run.color
                                        ? 1u << 24 | std::uint32_t(run.color->red) << 16 |
                                              std::uint32_t(run.color->green) << 8 | run.color->blue
                                        : 0;
        const void* link = run.link ? &run.link->str() : nullptr;
        const Key key{run.bold, run.italic, run.underline, run.strike, run.size, color, link};
        const auto found = formats_.find(key);
        if (found != formats_.end()) return found->second;
        return formats_.emplace(key, make(run)).first->second;
    }

  private:
    using Key = std::tuple<bool, bool, bool, bool, int, std::uint32_t, const void*>;

    QTextCharFormat make(const RtfRun& run) {
        QTextCharFormat format;
        format.setFontPointSize(pointSize(run.size));
        if (run.bold) format.setFontWeight(QFont::Bold);
        if (run.italic) format.setFontItalic(true);
        if (run.color)
            format.setForeground(QColor(run.color->red, run.color->green, run.color->blue));
        if (run.underline) format.setFontUnderline(true);
        if (run.strike) format.setFontStrikeOut(true);
        if (run.link) {
            format.setProperty(linkKey, targetOf(*run.link));
            format.setFontUnderline(true);
            format.setProperty(handCursorKey, true);
        }
        return format;
    }

    QVariant targetOf(const RtfLink& link) {
        const auto [at, added] = targets_.try_emplace(&link.str());
        if (added) at->second = QVariant::fromValue(LinkTarget(QString::fromStdString(link.str())));
        return at->second;
    }

    std::map<Key, QTextCharFormat> formats_;
    std::unordered_map<const std::string*, QVariant> targets_;
};

// A run's text as the document holds it: a line break within the paragraph is U+2028, since
// a line feed would end the paragraph. Carriage returns would too, and the way back drops
// them anyway.
QString shown(const std::string& text) {
    QString out = QString::fromStdString(text);
    out.replace(QChar(u'\n'), QChar::LineSeparator);
    out.remove(QChar(u'\r'));
    return out;
}

// A fragment's text as the model holds it: pictures (object characters) and carriage returns
// go, line separators become line feeds.
std::string stored(QString text) {
    text.remove(QChar::ObjectReplacementCharacter);
    text.remove(QChar(u'\r'));
    text.replace(QChar::LineSeparator, QChar(u'\n'));
    return text.toStdString();
}

std::uint8_t component(float c) {
    return std::uint8_t(std::clamp(std::lround(double(c) * 255.0), 0L, 255L));
}

// Text in the automatic colour, and a link without an ink, carry no foreground at all, so
// nearly every colour found here was chosen. The one exception is a pasted anchor in the link
// colour: Qt's HTML reader paints every anchor in it.
std::optional<RtfColor> rtfColor(const QColor& color, bool isLink) {
    if (!color.isValid()) return std::nullopt;
    if (isLink && color == linkColor()) return std::nullopt;
    const QColor rgb = color.toRgb();
    return RtfColor{component(rgb.redF()), component(rgb.greenF()), component(rgb.blueF())};
}

std::optional<std::string> linkCandidate(const QTextCharFormat& format) {
    if (const std::optional<QString> ours = linkOf(format)) return ours->toStdString();
    const QString anchor = format.anchorHref();
    if (!anchor.isEmpty()) return anchor.toStdString();
    return std::nullopt;
}

// A run with every field of the format and no text. Links are kept once per target, so that
// runs of one link in different styles share its text.
RtfRun styleOf(const QTextCharFormat& format, std::unordered_map<std::string, RtfLink>& links) {
    RtfRun run;
    run.bold = isBold(format);
    run.italic = format.fontItalic();
    std::optional<double> points;
    if (format.hasProperty(QTextFormat::FontPointSize))
        points = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontPixelSize))
        points = format.intProperty(QTextFormat::FontPixelSize) * pointsPerPixel;
    if (points && std::isfinite(*points) && *points > 0 && *points < 1e6)
        run.size = nearestSize(int(std::lround(*points / 1.1 * 2.0)));
    run.underline = format.underlineStyle() != QTextCharFormat::NoUnderline ||
                    format.boolProperty(QTextFormat::FontUnderline);
    run.strike = format.fontStrikeOut();
    const std::optional<std::string> candidate = linkCandidate(format);
    if (candidate && Rtf::isSafeLink(*candidate)) {
        run.link = links.try_emplace(*candidate, *candidate).first->second;
        run.underline = false; // every link is shown underlined anyway
    }
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        const QBrush brush = format.foreground();
        if (brush.style() != Qt::NoBrush) run.color = rtfColor(brush.color(), run.link.has_value());
    }
    return run;
}

bool sameStyle(const RtfRun& a, const RtfRun& b) {
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.strike == b.strike && a.size == b.size && a.color == b.color && a.link == b.link;
}

} // namespace

double pointSize(int halfPoints) {
    return halfPoints * 0.5 * 1.1;
}

int nearestSize(int halfPoints) {
    int best = sizes[0].halfPoints;
    for (const Size& size : sizes)
        if (std::abs(halfPoints - size.halfPoints) < std::abs(halfPoints - best))
            best = size.halfPoints;
    return best;
}

bool isBold(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() > QFont::Medium;
}

void removeLink(QTextCharFormat& format) {
    for (const int property : {linkKey, handCursorKey, int(QTextFormat::TextToolTip),
                               int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref),
                               int(QTextFormat::AnchorName), int(QTextFormat::TextUnderlineStyle),
                               int(QTextFormat::FontUnderline), int(QTextFormat::ForegroundBrush)})
        format.clearProperty(property);
}

void setLink(QTextFormat& format, const QString& target) {
    format.setProperty(linkKey, QVariant::fromValue(LinkTarget(target)));
}

std::optional<QString> linkOf(const QTextFormat& format) {
    const QVariant value = format.property(linkKey);
    if (value.metaType() == QMetaType::fromType<LinkTarget>())
        return value.value<LinkTarget>().text();
    if (value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

QColor linkColor() {
    return QGuiApplication::palette().color(QPalette::Link);
}

bool inLinkColor(const QTextCharFormat& format) {
    if (format.hasProperty(QTextFormat::ForegroundBrush)) return false;
    return linkOf(format) || !format.anchorHref().isEmpty();
}

void attributed(const RtfDocument& document, QTextDocument& into) {
    QTextCursor cursor(&into);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());

    QTextCharFormat lineEnd;
    lineEnd.setFontPointSize(pointSize(Rtf::defaultSize));
    Formats formats;
    bool first = true;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        const QTextBlockFormat block = blockFormat(paragraph.alignment);
        if (first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(lineEnd);
            first = false;
        } else {
            cursor.insertBlock(block, lineEnd);
        }
        for (const RtfRun& run : paragraph.runs)
            if (!run.text.empty()) cursor.insertText(shown(run.text), formats.of(run));
    }
    cursor.endEditBlock();
}

RtfDocument document(const QTextDocument& text) {
    RtfDocument out;
    // Styles by format index: a document holds few formats and many fragments.
    std::unordered_map<int, RtfRun> styles;
    std::unordered_map<std::string, RtfLink> links;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        RtfParagraph paragraph;
        // An empty paragraph is left whatever its format says.
        if (block.length() > 1) paragraph.alignment = alignmentOf(block.blockFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            std::string piece = stored(fragment.text());
            if (piece.empty()) continue;
            auto style = styles.find(fragment.charFormatIndex());
            if (style == styles.end())
                style =
                    styles
                        .emplace(fragment.charFormatIndex(), styleOf(fragment.charFormat(), links))
                        .first;
            if (!paragraph.runs.empty() && sameStyle(paragraph.runs.back(), style->second)) {
                paragraph.runs.back().text += piece;
            } else {
                RtfRun run = style->second;
                run.text = std::move(piece);
                paragraph.runs.push_back(std::move(run));
            }
        }
        out.paragraphs.push_back(std::move(paragraph));
    }
    if (out.paragraphs.empty()) out.paragraphs.emplace_back();
    while (out.paragraphs.size() > 1 && out.paragraphs.back().runs.empty())
        out.paragraphs.pop_back();
    return out;
}

} // namespace vantrelle::RichText
