#pragma once

// Conversion of a README between the core's model and the editable rich text of a
// QTextDocument, both ways, and the tables of sizes and inks the editor offers.
//
// The two directions are not exact inverses: the way back snaps every size to one of the three
// table sizes, keeps only links that pass the core's safe-link test, stores a kept link
// without underline, drops object characters (pictures) and carriage returns, and merges
// neighbouring runs of equal style.

#include "core/RtfDocument.h"

#include <QMetaType>
#include <QString>
#include <QTextFormat>

#include <array>
#include <optional>

class QColor;
class QTextCharFormat;
class QTextDocument;

namespace vantrelle::RichText {

// The character property that marks a README link; its value is a LinkTarget. It is not Qt's
// anchor, which only pasted HTML brings (and which is read as a second choice).
inline constexpr int linkKey = QTextFormat::UserProperty + 1;

// A link's target as linkKey holds it; copies share one text. Qt compares a format's
// properties each time text is inserted with it, and a hostile README can lay one link of
// thousands of characters over hundreds of thousands of runs: copies compare at once here,
// where two QStrings would be compared character by character. For the same reason the tool
// tip of a link is not stored in the format; the text view shows the target itself.
class LinkTarget {
  public:
    LinkTarget() = default;
    explicit LinkTarget(QString text) : text_(std::move(text)) {}
    const QString& text() const { return text_; }

    friend bool operator==(const LinkTarget& a, const LinkTarget& b) {
        return (a.text_.constData() == b.text_.constData() && a.text_.size() == b.text_.size()) ||
               a.text_ == b.text_;
    }

  private:
    QString text_;
};

// Marks a format as a README link to `target`.
void setLink(QTextFormat& format, const QString& target);

// The README link a format carries, if any.
std::optional<QString> linkOf(const QTextFormat& format);

// Set on the links a README is opened with: the pointing hand shows over them. Never read back.
inline constexpr int handCursorKey = QTextFormat::UserProperty + 2;

struct Size {
    const char* name;
    int halfPoints;
};

// The only sizes the way back produces.
inline constexpr std::array<Size, 3> sizes{{{"Small", 18}, {"Normal", 24}, {"Large", 36}}};

struct Ink {
    const char* name;
    std::optional<RtfColor> color; // absent: the automatic colour, which follows the appearance
};

inline constexpr std::array<Ink, 4> inks{{{"Plain", std::nullopt},
                                          {"Red", RtfColor{192, 57, 43}},
                                          {"Blue", RtfColor{31, 79, 209}},
                                          {"Green", RtfColor{46, 139, 87}}}};

// The space below every paragraph.
inline constexpr double paragraphSpacing = 4.0;

// Text of h half-points is shown at h × 0.55 points: 24 gives 13.2.
double pointSize(int halfPoints);

// The nearest table size; a tie goes to the smaller (21 gives 18, 30 gives 24).
int nearestSize(int halfPoints);

// The colour links without an ink of their own are shown in: the palette's link colour. It is
// laid over them for display only (see LinkTextView) and never stored in the text, so that
// such a link follows the palette and is saved without a colour.
QColor linkColor();

// Whether text of this format is a link without an ink of its own, shown in linkColor().
bool inLinkColor(const QTextCharFormat& format);

// Bold is any weight above medium.
bool isBold(const QTextCharFormat& format);

// Takes every mark of a link off a format: ours and a pasted anchor, with the underline and
// the colour that showed it.
void removeLink(QTextCharFormat& format);

// Replaces the whole text of `into` with the document, as one edit block. "No colour" is
// stored as no foreground at all, so the text follows the palette (and a dark appearance);
// a link's too.
void attributed(const RtfDocument& document, QTextDocument& into);

// The README model of the text. Never fails: missing properties fall back to the defaults.
RtfDocument document(const QTextDocument& text);

} // namespace vantrelle::RichText

Q_DECLARE_METATYPE(vantrelle::RichText::LinkTarget)
