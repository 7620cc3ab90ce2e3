/*
 * Builds small documents, writes them with Rtf::write and compares the bytes with literal RTF,
 * then parses the output to see that the reader agrees. The writer and the reader share limits on
 * sizes, link lengths and escapes, so a change to one side usually shows up here as a failed round
 * trip. The last test feeds random fragments through parse and write repeatedly and requires the
 * result to settle.
 */
#include "core/Rtf.h"
#include "support/RtfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vantrelle {
namespace {

using test::describe;
using test::textOf;

const std::string header = R"({\rtf1\ansi\ansicpg1252\deff0\uc1{\fonttbl{\f0\fswiss Helvetica;}})";

// The cases differ in the run alone, with one left-aligned paragraph around it unless another
// alignment is given.
RtfDocument oneRun(RtfRun run, RtfAlignment alignment = RtfAlignment::left) {
    return RtfDocument{{RtfParagraph{alignment, {std::move(run)}}}};
}

// Bytes from 0x80 up would depend on the code page named in the header, so the writer must escape
// them all. Empty output passes too.
bool isAscii(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

TEST(RtfWriter, ExactOutput) {
    // A run without styles gets no group of its own; it relies on the font and size set at the
    // start of the paragraph.
    EXPECT_EQ(textOf(Rtf::write(oneRun({"Hi"}))), header + "\\pard\\f0\\fs24 Hi\\par\n}");
    EXPECT_EQ(textOf(Rtf::write(oneRun({.text = "x", .bold = true, .color = RtfColor{255, 0, 0}},
                                       RtfAlignment::center))),
              header + R"({\colortbl;\red255\green0\blue0;}\pard\qc\f0\fs24 {\b\cf1 x}\par)"
                       "\n}");
    EXPECT_EQ(textOf(Rtf::write(oneRun({.text = "x",
                                        .bold = true,
                                        .italic = true,
                                        .underline = true,
                                        .strike = true,
                                        .size = 18},
                                       RtfAlignment::right))),
              header + R"(\pard\qr\f0\fs24 {\b\i\ul\strike\fs18 x}\par)"
                       "\n}");
    // An empty paragraph is kept; empty runs are not written.
    const RtfDocument twoParagraphs{{RtfParagraph{RtfAlignment::left, {{"a"}, {""}, {"b"}}},
                                     RtfParagraph{RtfAlignment::center, {}}}};
    // The two plain runs come out side by side as "ab", and the empty paragraph still gets its
    // alignment and its \par.
    EXPECT_EQ(textOf(Rtf::write(twoParagraphs)),
              header + "\\pard\\f0\\fs24 ab\\par\n\\pard\\qc\\f0\\fs24 \\par\n}");
}

// A document whose paragraphs hold no text gives no bytes at all, not a header with an empty body,
// however many paragraphs it has.
TEST(RtfWriter, NothingToWriteGivesEmptyBytes) {
    EXPECT_TRUE(Rtf::write({}).empty());
    EXPECT_TRUE(Rtf::write(RtfDocument{{RtfParagraph{}, RtfParagraph{RtfAlignment::left, {{""}}}}})
                    .empty());
    EXPECT_TRUE(Rtf::fromPlainText("").empty());
}

// The limits are the 2 and 400 to which the reader clamps. A size outside them is left out:
// written as \fs401 it would come back as 400, a size the document never had. 24 is left out as
// well, because the start of the paragraph has already set it.
TEST(RtfWriter, SizesWrittenOnlyWhenTheReaderKeepsThem) {
    const struct {
        int size;
        std::string piece;
    } cases[] = {
        {18, R"({\fs18 x})"}, {2, R"({\fs2 x})"}, {400, R"({\fs400 x})"}, {24, "x"}, {1, "x"},
        {401, "x"},           {-5, "x"}};
    for (const auto& c : cases)
        EXPECT_EQ(textOf(Rtf::write(oneRun({.text = "x", .size = c.size}))),
                  header + "\\pard\\f0\\fs24 " + c.piece + "\\par\n}")
            << c.size;
}

// Indices start at 1 because the table opens with an empty entry for the automatic colour. Blue
// comes first and gets 1, red gets 2, and the second blue run uses 1 again. Green is entered as 3
// although its run is empty and writes nothing.
TEST(RtfWriter, ColourTableInOrderOfFirstUse) {
    const RtfColor blue{0, 0, 255}, red{255, 0, 0}, green{0, 128, 0};
    const RtfDocument d{{RtfParagraph{RtfAlignment::left,
                                      {{.text = "a", .color = blue},
                                       {.text = "b", .color = red},
                                       {.text = "", .color = green},
                                       {.text = "c", .color = blue}}}}};
    EXPECT_EQ(textOf(Rtf::write(d)),
              header +
                  R"({\colortbl;\red0\green0\blue255;\red255\green0\blue0;\red0\green128\blue0;})"
                  R"(\pard\f0\fs24 {\cf1 a}{\cf2 b}{\cf1 c}\par)"
                  "\n}");
}

TEST(RtfWriter, LinksAsFields) {
    EXPECT_EQ(
        textOf(Rtf::write(oneRun({.text = "link", .link = "https://a.example/x"}))),
        header +
            R"(\pard\f0\fs24 {\field{\*\fldinst HYPERLINK "https://a.example/x"}{\fldrslt link}}\par)"
            "\n}");
    // Styles go inside the field result, around the visible text; the instruction holds just the
    // target.
    EXPECT_EQ(
        textOf(Rtf::write(oneRun({.text = "link", .bold = true, .link = "mailto:a@b"}))),
        header +
            R"(\pard\f0\fs24 {\field{\*\fldinst HYPERLINK "mailto:a@b"}{\fldrslt {\b link}}}\par)"
            "\n}");
    // The text is kept and the link is dropped. In the third target the quotation mark and the
    // brace would otherwise end the instruction and its group early.
    for (const char* unsafe : {"ftp://a.example", "https://a b", "https://a\"}x"})
        EXPECT_EQ(textOf(Rtf::write(oneRun({.text = "link", .link = unsafe}))),
                  header + "\\pard\\f0\\fs24 link\\par\n}")
            << unsafe;
}

// Other characters are written as UTF-16 units in signed 16-bit form: U+FFFD is 65533 - 65536 =
// -3, and an emoji takes two escapes, one for each surrogate. Tabs and line feeds become control
// words, whose trailing space is a delimiter and not text. Other control characters below the
// space are dropped. In malformed UTF-8 each bad byte here gives one replacement character, so ED
// A0 80 gives three.
TEST(RtfWriter, EscapesEveryUnit) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a{b}\\c", R"(a\{b\}\\c)"},
        {"a\tb\nc", R"(a\tab b\line c)"},
        {"a\rb\x01\x1f"
         "c",
         "abc"},
        {" ~", " ~"},
        {"\x7f", R"(\u127?)"},
        {"é", R"(\u233?)"},
        {"€", R"(\u8364?)"},
        {"\uFFFD", R"(\u-3?)"},
        {"\uFFFF", R"(\u-1?)"},
        {"😀", R"(\u-10179?\u-8704?)"},
        // Malformed UTF-8 in the model is written as replacement characters.
        {"\xff", R"(\u-3?)"},
        {"a\xC3", R"(a\u-3?)"},
        {"\xC0\x80", R"(\u-3?\u-3?)"},
        {"\xED\xA0\x80", R"(\u-3?\u-3?\u-3?)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(Rtf::write(oneRun({c.text}))),
                  header + "\\pard\\f0\\fs24 " + c.escaped + "\\par\n}")
            << c.escaped;
}

TEST(RtfWriter, FromPlainText) {
    const std::string opening = header + "\\pard\\f0\\fs24 ";
    const Bytes crlf = Rtf::fromPlainText("a\r\nb");
    // The carriage return and line feed together make one break, so no empty paragraph appears
    // between a and b.
    EXPECT_EQ(textOf(crlf), opening + "a\\par\nb\\par\n}");
    EXPECT_EQ(describe(Rtf::parse(crlf)), "L|a / L|b");
    EXPECT_EQ(textOf(Rtf::fromPlainText("a\rb\n\n{é}\t")),
              opening + "a\\par\nb\\par\n\\par\n\\{\\u233?\\}\\tab \\par\n}");
    // A final line feed is followed by an empty paragraph, which survives the reading because
    // every paragraph is written with its own \par.
    EXPECT_EQ(describe(Rtf::parse(Rtf::fromPlainText("x\n"))), "L|x / L|");
    // One break for the pair and one for the single carriage return give three empty paragraphs.
    // They are written out, unlike the empty paragraphs of a document passed to write() directly.
    EXPECT_EQ(textOf(Rtf::fromPlainText("\r\n\r")), opening + "\\par\n\\par\n\\par\n}");
}

// Raw UTF-8 in a link target would be read back byte by byte as Windows-1252 and name another
// address on every save; written as %XX it reads back as the same address and stays put.
TEST(RtfWriter, LinkTargetAboveAsciiIsPercentEncoded) {
    const Bytes first = Rtf::write(oneRun({.text = "M", .link = "https://münchen.de/ä?q=€"}));
    EXPECT_TRUE(isAscii(first));
    // Each UTF-8 byte becomes one escape: ü is C3 BC, so it is stored as %C3%BC.
    EXPECT_NE(textOf(first).find(R"(HYPERLINK "https://m%C3%BCnchen.de/%C3%A4?q=%E2%82%AC")"),
              std::string::npos);
    const RtfDocument read = Rtf::parse(first);
    EXPECT_EQ(describe(read), "L|(->https://m%C3%BCnchen.de/%C3%A4?q=%E2%82%AC M)");
    // The percent signs of the first save are left as they are. Were they encoded again, %C3 would
    // turn into %25C3 and the address would grow with each save.
    EXPECT_EQ(Rtf::write(read), first);
    // A no-break space, white space to the instruction reader, no longer cuts the target.
    EXPECT_EQ(describe(Rtf::parse(Rtf::write(oneRun({.text = "x", .link = "https://a/\u00A0b"})))),
              "L|(->https://a/%C2%A0b x)");
}

// The reader keeps 4,096 units of a field instruction; a longer target would be cut and lost.
TEST(RtfWriter, LinkFitsExactlyWhenItIsReadBackWhole) {
    const std::string prefix = "https://a/";
    struct Case {
        const char* name;
        std::string target;
        bool fits;
    };
    // The lengths are worked out from the constant, so the rows stay on the boundary if it
    // changes. With 6 characters held back, the escaped é fills the target exactly to the limit;
    // with 5 held back it goes one over.
    const Case cases[] = {
        {"longest", prefix + std::string(Rtf::maxStoredLinkLength - prefix.size(), 'x'), true},
        {"one too long", prefix + std::string(Rtf::maxStoredLinkLength - prefix.size() + 1, 'x'),
         false},
        // "é" is two bytes, stored as six characters.
        {"escaped to the longest",
         prefix + std::string(Rtf::maxStoredLinkLength - prefix.size() - 6, 'x') + "é", true},
        {"escaped one past the longest",
         prefix + std::string(Rtf::maxStoredLinkLength - prefix.size() - 5, 'x') + "é", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rtf::linkFits(c.target), c.fits) << c.name;
        // The prediction of linkFits() is checked against what really survives a write and a read,
        // so the two cannot drift apart. A target that does not fit loses the link, while the text
        // x remains.
        const RtfDocument read = Rtf::parse(Rtf::write(oneRun({.text = "x", .link = c.target})));
        ASSERT_EQ(read.paragraphs.size(), 1u) << c.name;
        EXPECT_EQ(read.paragraphs[0].runs.at(0).link.has_value(), c.fits) << c.name;
    }
}

TEST(RtfWriter, ReadingBackGivesTheSameDocument) {
    const RtfColor teal{0, 128, 128}, red{255, 0, 0};
    // Equality after the round trip needs a document in normal form: no empty runs, no neighbours
    // with the same style, sizes within the range and links that are accepted. The empty middle
    // paragraph is fine, since others around it have text.
    const RtfDocument d{{
        RtfParagraph{RtfAlignment::center,
                     {{.text = "Title", .bold = true, .size = 36},
                      {.text = " and ", .color = teal},
                      {.text = "{braces} \\ back\tslash\nnext line", .italic = true}}},
        RtfParagraph{},
        RtfParagraph{RtfAlignment::right,
                     {{.text = "é€😀\uFFFD", .underline = true, .strike = true, .color = red},
                      {.text = "site", .underline = true, .link = "https://a.example/?q=1"},
                      {.text = "mail", .size = 18, .link = "mailto:x@a.example"},
                      {.text = "? 1", .color = teal}}},
    }};
    const Bytes bytes = Rtf::write(d);
    EXPECT_TRUE(isAscii(bytes));
    EXPECT_EQ(Rtf::parse(bytes), d);
}

TEST(RtfWriter, ReadingBackNormalisesWhatTheDialectCannotHold) {
    const RtfColor red{255, 0, 0};
    // Here the document that returns differs from the one written, so the expected form is spelled
    // out. Once the empty run between them is gone, the two bold runs meet and become one. A
    // document with only empty runs is written as nothing, so even its alignment is lost.
    const struct {
        const char* name;
        RtfDocument document;
        std::string expected;
    } cases[] = {
        {"equal neighbours merge",
         RtfDocument{
             {RtfParagraph{RtfAlignment::left,
                           {{.text = "a", .bold = true}, {""}, {.text = "b", .bold = true}}}}},
         "L|(b ab)"},
        {"unsafe link dropped", oneRun({.text = "x", .link = "file:///etc"}), "L|x"},
        {"size outside the range", oneRun({.text = "x", .size = 401}), "L|x"},
        {"control characters gone", oneRun({.text = "a\rb\x02", .color = red}), "L|(#ff0000 ab)"},
        {"only empty runs", RtfDocument{{RtfParagraph{RtfAlignment::right, {{""}}}}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(Rtf::parse(Rtf::write(c.document))), c.expected) << c.name;
}

// Whatever the reader makes of any bytes, one more round of writing and reading reaches a fixed
// point: from then on writing, reading and writing again changes nothing. (The first round may
// still drop runs made only of characters the writer leaves out, such as carriage returns.)
TEST(RtfWriter, WriteParseWriteIsStableOnHostileInput) {
    // Many fragments are incomplete on purpose: fields left open, escapes without digits, half
    // surrogates and stray table words. Joined at random they form groups and escapes that cross
    // each other. The braces are listed twice so that they are drawn more often.
    const std::vector<std::string> tokens = {
        "{",
        "}",
        "{",
        "}",
        "x",
        "y z",
        "?",
        " ",
        "\r\n",
        "\\",
        "\x01",
        "\xE9",
        "\x80",
        "\x9D",
        R"(\b)",
        R"(\b0)",
        R"(\i)",
        R"(\ul)",
        R"(\ulnone)",
        R"(\strike)",
        R"(\fs18)",
        R"(\fs1)",
        R"(\fs99999)",
        R"(\cf1)",
        R"(\cf2)",
        R"(\cf9)",
        R"(\plain)",
        R"(\par)",
        R"(\pard)",
        R"(\qc)",
        R"(\qr)",
        R"(\line)",
        R"(\tab)",
        R"(\emdash)",
        R"(\~)",
        R"(\_)",
        R"(\-)",
        R"(\\)",
        R"(\{)",
        R"(\'e9)",
        R"(\'0d)",
        R"(\'00)",
        R"(\'0a)",
        R"(\'zz)",
        R"(\')",
        R"(\u233)",
        R"(\u-10179)",
        R"(\u-8704)",
        R"(\u-4064)",
        R"(\u0)",
        R"(\uc0)",
        R"(\uc2)",
        R"(\*)",
        R"(\fldinst)",
        R"(\fldrslt)",
        R"(\field)",
        R"(\bin2)",
        R"(\pict)",
        R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})",
        R"(\colortbl)",
        R"(\red7)",
        R"({\field{\*\fldinst HYPERLINK "https://a.example/\u252?"}{\fldrslt )",
        R"({\field{\*\fldinst HYPERLINK https://b.example\'a0c}{\fldrslt )",
        " HYPERLINK mailto:a@b ",
        "HYPERLINK \"ftp://c\" ",
    };
    // The fixed seed makes every run try the same inputs. The generator's sequence is set by the
    // standard, whereas the library's distributions may differ between platforms, so the draws
    // below use a plain remainder.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        // Between 1 and 60 fragments.
        const int length = 1 + int(random() % 60);
        for (int k = 0; k < length; ++k) input += tokens[random() % tokens.size()];
        if (round % 4 == 0) // raw bytes too
            for (int k = 0; k < 16; ++k) input += char(random() % 256);

        const RtfDocument first = Rtf::parse(bytesOf(input));
        // What the reader promises for any input: no empty runs, sizes within 2..400, and no link
        // that the filter would refuse.
        for (const RtfParagraph& p : first.paragraphs)
            for (const RtfRun& r : p.runs) {
                EXPECT_FALSE(r.text.empty());
                EXPECT_TRUE(r.size >= 2 && r.size <= 400);
                EXPECT_TRUE(!r.link || Rtf::isSafeLink(r.link));
            }
        const Bytes written = Rtf::write(first);
        ASSERT_TRUE(isAscii(written)) << input;
        // The comparison starts from this second output, not from the first.
        const Bytes again = Rtf::write(Rtf::parse(written));
        const RtfDocument third = Rtf::parse(again);
        // Both sides of the fixed point are tested: the bytes stay the same when written again,
        // and so does the document when read again.
        ASSERT_EQ(Rtf::write(third), again) << input;
        ASSERT_EQ(Rtf::parse(Rtf::write(third)), third) << input;
    }
}

} // namespace
} // namespace vantrelle
