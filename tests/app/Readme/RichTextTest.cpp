/*
 * Checks the conversion between the RtfDocument model and a QTextDocument in both directions.
 * RichText::attributed() fills a text document from a model, and RichText::document() reads one
 * back, snapping sizes, dropping formatting the model cannot hold and merging runs that then look
 * equal. Expected models are mostly written in the short notation of describe(): an alignment
 * letter, a bar, then the runs, with non-default attributes in parentheses and paragraphs joined
 * by a slash. The last tests chain both directions, once through real RTF bytes and once with a
 * very long link spread over many runs.
 */
#include "app/Readme/RichText.h"

#include "core/Rtf.h"
#include "support/RtfTestSupport.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <set>

namespace vantrelle {
namespace {

using test::describe;

// Sets a size and nothing else, so a test using it sees no effect from other attributes.
QTextCharFormat points(double pt) {
    QTextCharFormat f;
    f.setFontPointSize(pt);
    return f;
}

// The format is taken by value because setLink() changes its argument in place; the caller's
// format stays as it was and can be reused for another case.
QTextCharFormat withLink(QTextCharFormat f, const QString& target) {
    RichText::setLink(f, target);
    return f;
}

// The format of the character at `position`.
QTextCharFormat formatAt(const QTextDocument& doc, int position) {
    // QTextCursor::charFormat() reports the character before the cursor, so the cursor has to
    // stand one past the wanted position. QTextCursor accepts only a non-const document, hence the
    // cast; the document is only read here.
    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

TEST(RichText, SizeTableAndSnapping) {
    // Sizes in the model are half-points, and the shown size is 0.55 points for each of them: 24
    // gives 13.2, 18 gives 9.9 and 36 gives 19.8.
    EXPECT_DOUBLE_EQ(RichText::pointSize(24), 13.2);
    EXPECT_DOUBLE_EQ(RichText::pointSize(18), 9.9);
    EXPECT_DOUBLE_EQ(RichText::pointSize(36), 19.8);
    struct Case {
        int halfPoints;
        int snapped;
    };
    // The nearest of 18, 24 and 36 wins, and a tie goes to the smaller one: 21 lies midway between
    // 18 and 24 and becomes 18, 30 lies midway between 24 and 36 and becomes 24. Values beyond
    // either end take the end, as 2 and 400 show.
    const Case cases[] = {{2, 18},  {18, 18}, {21, 18}, {22, 24}, {24, 24},
                          {30, 24}, {31, 36}, {36, 36}, {400, 36}};
    for (const Case& c : cases)
        EXPECT_EQ(RichText::nearestSize(c.halfPoints), c.snapped) << c.halfPoints;
}

TEST(RichText, ModelIsShownWithItsStyles) {
    const RtfDocument model{{
        {RtfAlignment::left,
         {{.text = "big", .bold = true, .italic = true, .size = 36},
          {.text = "a\nb", .underline = true, .strike = true, .size = 18},
          {.text = "red", .color = RtfColor{192, 57, 43}}}},
        {RtfAlignment::center, {{.text = "é😀"}}},
        {RtfAlignment::right, {{.text = "go", .link = "https://example.org/"}}},
        {RtfAlignment::left,
         {{.text = "inked", .color = RtfColor{0, 0, 0}, .link = "mailto:a@b.c"}}},
    }};
    QTextDocument doc;
    RichText::attributed(model, doc);

    // One block per model paragraph. The line feed in the second run must not add a fifth.
    EXPECT_EQ(doc.blockCount(), 4);
    // U+2028 keeps the line break inside its paragraph.
    EXPECT_EQ(doc.toRawText(), QString::fromUtf16(u"biga\u2028bred\u2029é😀\u2029go\u2029inked"));

    const QTextCharFormat big = formatAt(doc, 0);
    EXPECT_DOUBLE_EQ(big.fontPointSize(), 19.8);
    EXPECT_EQ(big.fontWeight(), QFont::Bold);
    EXPECT_TRUE(big.fontItalic());
    EXPECT_FALSE(big.hasProperty(QTextFormat::ForegroundBrush)); // follows the appearance
    EXPECT_FALSE(big.fontUnderline());

    // Positions count through the raw text: "big" fills 0 to 2, "a" is 3, the line separator 4,
    // "b" 5, and "red" starts at 6.
    const QTextCharFormat small = formatAt(doc, 3);
    EXPECT_DOUBLE_EQ(small.fontPointSize(), 9.9);
    EXPECT_TRUE(small.fontUnderline());
    EXPECT_TRUE(small.fontStrikeOut());
    EXPECT_FALSE(small.fontItalic());
    EXPECT_EQ(formatAt(doc, 6).foreground().color(), QColor(192, 57, 43));

    // The first character of a block sits at the block's own position, which avoids counting
    // UTF-16 units; the emoji in the paragraph before takes two.
    const QTextCharFormat link = formatAt(doc, doc.findBlockByNumber(2).position());
    EXPECT_EQ(RichText::linkOf(link), "https://example.org/");
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_TRUE(link.boolProperty(RichText::handCursorKey));
    // Shown in the link colour of the moment by the view; the text holds no colour for it.
    EXPECT_FALSE(link.hasProperty(QTextFormat::ForegroundBrush));
    // True although no foreground is set: the format only signals that the link colour applies, so
    // a changed link colour needs no rewriting of the text.
    EXPECT_TRUE(RichText::inLinkColor(link));
    EXPECT_FALSE(link.isAnchor()); // never Qt's own anchor
    EXPECT_EQ(formatAt(doc, doc.findBlockByNumber(3).position()).foreground().color(),
              QColor(0, 0, 0)); // an inked link keeps its ink

    // Left is expressed by leaving the property out, while centre and right are set explicitly.
    EXPECT_FALSE(doc.findBlockByNumber(0).blockFormat().hasProperty(QTextFormat::BlockAlignment));
    EXPECT_EQ(doc.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    // AlignAbsolute pins the text to the physical right; without it Qt swaps left and right in
    // right-to-left paragraphs.
    EXPECT_EQ(doc.findBlockByNumber(2).blockFormat().alignment(),
              Qt::AlignRight | Qt::AlignAbsolute);
    EXPECT_DOUBLE_EQ(doc.findBlockByNumber(1).blockFormat().bottomMargin(), 4.0);

    // Replacing a text keeps nothing of the old one.
    RichText::attributed(RtfDocument{}, doc);
    EXPECT_TRUE(doc.isEmpty());
}

TEST(RichText, TextIsReadBackAsTheModel) {
    QTextCharFormat bold = points(13.2);
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italicSmall = points(9.9);
    italicSmall.setFontItalic(true);
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    // Any underline style has to count as underlined, so this run is expected to merge with the
    // plainly underlined one before it into "uw".
    QTextCharFormat wavy;
    wavy.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    QTextCharFormat struck;
    struck.setFontStrikeOut(true);
    QTextCharFormat black;
    black.setForeground(QColor(0, 0, 0));
    QTextCharFormat pixels;
    pixels.setProperty(QTextFormat::FontPixelSize, 16); // 12 points
    // The link colour and the underline are how a link looks, not attributes of its own, so both
    // must vanish on reading. With any other colour, as in the next format, the ink is kept.
    QTextCharFormat linkColoured = withLink({}, "https://a.b/");
    linkColoured.setForeground(RichText::linkColor());
    linkColoured.setFontUnderline(true);
    QTextCharFormat inkedLink = withLink({}, "https://a.b/");
    inkedLink.setForeground(QColor(31, 79, 209));
    // The ftp target is not taken over as a link. The underline then no longer belongs to one and
    // is read as an ordinary style.
    QTextCharFormat unsafeUnderlined = withLink({}, "ftp://a.b/");
    unsafeUnderlined.setFontUnderline(true);
    QTextCharFormat anchor;
    anchor.setAnchor(true);
    anchor.setAnchorHref("mailto:x@y.z");
    // Carries both Qt's anchor target and the one stored by setLink(), to settle which of them is
    // read first.
    QTextCharFormat bothCandidates = withLink(anchor, "https://ours/");
    // Weights 600 and 500 lie on either side of the limit for bold.
    QTextCharFormat demiBold;
    demiBold.setFontWeight(QFont::DemiBold);
    QTextCharFormat medium;
    medium.setFontWeight(QFont::Medium);

    struct Piece {
        QString text;
        QTextCharFormat format;
        Qt::Alignment alignment = {}; // of the block this piece starts, after a line feed
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::string expected;
    };
    // Sizes are divided by 0.55 before snapping: 12 points is about 21.8 half-points and becomes
    // 24, 17 is about 30.9 and becomes 36, while 11.55 and 16.5 hit the ties at 21 and 30 and go
    // down. Size 24 is the default and prints nothing. Note the two empty centred paragraphs: one
    // that held only a picture stays centred, one that never held anything is read as left.
    const Case cases[] = {
        {"empty text", {}, "L|"},
        {"plain", {{"hi", {}}}, "L|hi"},
        {"sizes kept",
         {{"a", points(9.9)}, {"b", points(13.2)}, {"c", points(19.8)}},
         "L|(fs18 a)b(fs36 c)"},
        {"sizes snapped",
         {{"a", points(12)},
          {"b", points(11)},
          {"c", points(17)},
          {"d", points(72)},
          {"e", points(11.55)},
          {"f", points(16.5)},
          {"g", pixels}},
         "L|a(fs18 b)(fs36 cd)(fs18 e)fg"},
        {"styles",
         {{"b", bold}, {"i", italicSmall}, {"u", underlined}, {"w", wavy}, {"s", struck}},
         "L|(b b)(i fs18 i)(u uw)(s s)"},
        {"semibold counts as bold, medium does not", {{"x", demiBold}, {"y", medium}}, "L|(b x)y"},
        {"explicit black is a colour", {{"k", black}}, "L|(#000000 k)"},
        {"link in the link colour", {{"go", linkColoured}}, "L|(->https://a.b/ go)"},
        {"link with an ink", {{"go", inkedLink}}, "L|(#1f4fd1 ->https://a.b/ go)"},
        {"unsafe link keeps its underline", {{"go", unsafeUnderlined}}, "L|(u go)"},
        {"pasted anchor is a candidate", {{"m", anchor}}, "L|(->mailto:x@y.z m)"},
        {"our link comes first", {{"m", bothCandidates}}, "L|(->https://ours/ m)"},
        {"line break inside a paragraph", {{QString::fromUtf16(u"a\u2028b"), {}}}, "L|a\nb"},
        // (A carriage return never reaches a fragment: Qt makes it a paragraph break.)
        {"pictures vanish",
         {{QString::fromUtf16(u"a\uFFFCb"), {}},
          {QString::fromUtf16(u"\n\uFFFC"), {}, Qt::AlignHCenter},
          {"\nc", {}, Qt::AlignLeft}},
         "L|ab / C| / L|c"},
        {"non-ASCII", {{QString::fromUtf16(u"Grüße, 世界 😀"), {}}}, "L|Grüße, 世界 😀"},
        {"trailing line feeds collapse", {{"abc\n\n\n", {}}}, "L|abc"},
        {"leading line feeds stay", {{"\n\nabc", {}}}, "L| / L| / L|abc"},
        {"only line feeds", {{"\n\n\n", {}}}, "L|"},
        {"alignments",
         {{"l", {}, Qt::AlignLeft | Qt::AlignAbsolute},
          {"\nj", {}, Qt::AlignJustify},
          {"\nc", {}, Qt::AlignHCenter},
          {"\nr", {}, Qt::AlignRight}},
         "L|l / L|j / C|c / R|r"},
        {"empty centred paragraph is left",
         {{"", {}, Qt::AlignHCenter}, {"\nx", {}, Qt::AlignLeft}},
         "L| / L|x"},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        for (const Piece& piece : c.pieces) {
            const QStringList lines = piece.text.split(u'\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0) cursor.insertBlock();
                // A block's length includes its separator, so 1 means it is still empty and this
                // piece starts it. An unset alignment is zero and leaves the block alone. Since
                // insertBlock() carries the previous block's format over, a case returning from
                // centre to left has to say so.
                if (piece.alignment && (i > 0 || cursor.block().length() == 1)) {
                    QTextBlockFormat block;
                    block.setAlignment(piece.alignment);
                    cursor.setBlockFormat(block);
                }
                cursor.insertText(lines[i], piece.format);
            }
        }
        EXPECT_EQ(describe(RichText::document(doc)), c.expected) << c.name;
    }
}

// Tooltip, cursor, font family and a size of 13.0 against none make Qt keep two fragments. Runs
// must therefore be compared after conversion to the model, not by their Qt formats.
TEST(RichText, RunsThatDifferOnlyInWhatTheModelDropsMerge) {
    QTextCharFormat tip = withLink({}, "https://a/");
    tip.setToolTip("https://a/");
    tip.setProperty(RichText::handCursorKey, true);
    QTextCharFormat family = withLink({}, "https://a/");
    family.setFontFamilies({"DejaVu Serif"});
    family.setFontPointSize(13.0); // snaps to 24 like 13.2

    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText("one ", tip);
    cursor.insertText("two", family);
    const RtfDocument model = RichText::document(doc);
    EXPECT_EQ(describe(model), "L|(->https://a/ one two)");
}

// Every attribute the editor offers survives RTF → text → RTF unchanged.
TEST(RichText, RoundTripThroughTheTextIsStable) {
    // The model has to be in the form that reading produces, or the comparison fails: sizes from
    // the table, no neighbouring runs with equal attributes, the empty paragraph left-aligned and
    // not at the end, where it would collapse.
    const RtfDocument model{{
        {RtfAlignment::left,
         {{.text = "Read me", .bold = true, .size = 36},
          {.text = ", then\tsome", .italic = true},
          {.text = " small print", .size = 18, .color = RtfColor{46, 139, 87}}}},
        {RtfAlignment::center, {{.text = "Bold italic", .bold = true, .italic = true}}},
        {RtfAlignment::left, {}},
        {RtfAlignment::right,
         {{.text = "u", .underline = true},
          {.text = "s", .strike = true, .color = RtfColor{192, 57, 43}},
          {.text = "Ünïcödé 😀\nnext line"}}},
        {RtfAlignment::left,
         {{.text = "site", .link = "https://example.org/a?b=c#d"},
          {.text = " and "},
          {.text = "mail", .bold = true, .color = RtfColor{31, 79, 209}, .link = "mailto:x@y.z"}}},
    }};
    const Bytes stored = Rtf::write(model);
    QTextDocument doc;
    RichText::attributed(Rtf::parse(stored), doc);
    const RtfDocument back = RichText::document(doc);
    EXPECT_EQ(back, model) << describe(back);
    // Equal models must also give equal bytes, so opening and saving an unedited text changes
    // nothing in what is stored.
    EXPECT_EQ(Rtf::write(back), stored);
}

// A hostile README can lay one long link over many runs: both directions convert that link
// once, so the text holds few formats and the model shares one target.
TEST(RichText, OneLinkOverManyRunsIsConvertedOnce) {
    const RtfLink link(std::string("https://x/") + std::string(4000, 'y'));
    RtfParagraph paragraph;
    // Alternating bold keeps neighbours different; otherwise the 2000 runs would merge into one on
    // the way back and the test would prove nothing.
    for (int i = 0; i < 2000; ++i)
        paragraph.runs.push_back({.text = "ab", .bold = i % 2 == 0, .link = link});
    QTextDocument doc;
    RichText::attributed(RtfDocument{{paragraph}}, doc);
    // The bound is far below the run count: two character formats, bold and not, plus the few that
    // Qt keeps for blocks and frames.
    EXPECT_LE(doc.allFormats().size(), 8);
    // Every format holds the same text, so that Qt compares them without reading it.
    std::set<const QChar*> shown;
    // Collects the addresses of the character data, not the strings. Equal copies would give
    // several addresses, so a single entry proves that the formats share one string.
    for (const QTextFormat& format : doc.allFormats())
        if (format.hasProperty(RichText::linkKey))
            shown.insert(format.property(RichText::linkKey)
                             .value<RichText::LinkTarget>()
                             .text()
                             .constData());
    EXPECT_EQ(shown.size(), 1u);

    const RtfDocument back = RichText::document(doc);
    ASSERT_EQ(back.paragraphs.size(), 1u);
    // Stops the test before the loop below if runs were merged or lost; with 2000 runs present,
    // the set of targets cannot be empty when it is dereferenced at the end.
    ASSERT_EQ(back.paragraphs[0].runs.size(), 2000u);
    std::set<const std::string*> targets;
    // Addresses again: one entry means that every run refers to the same stored target instead of
    // a 4010-character copy of its own.
    for (const RtfRun& run : back.paragraphs[0].runs) targets.insert(&run.link->str());
    EXPECT_EQ(targets.size(), 1u);
    EXPECT_EQ(**targets.begin(), link.str());
}

} // namespace
} // namespace vantrelle
