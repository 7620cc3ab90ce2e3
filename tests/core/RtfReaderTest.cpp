/*
 * Feeds RTF text to Rtf::parse and compares the document with a compact string made by describe().
 * Most tests are tables of input and expected string that go through parseText() and runCases(),
 * so a new case is usually one more row. Hyperlinks have a table of their own, because fieldWith()
 * wraps every instruction in the same field. The remaining tests look at limits, very deep
 * nesting, plain text extraction, the signature check and the link filter.
 */
#include "core/Rtf.h"
#include "support/RtfTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrelle {
namespace {

using test::describe;

RtfDocument parseText(const std::string& text) {
    return Rtf::parse(bytesOf(text));
}

// In the expected string each paragraph starts with its alignment letter (L, C or R) and a bar,
// and paragraphs are joined by " / ". A run with any style stands in parentheses after its flags,
// size, colour and link, so "L|(b bold)plain" is one left-aligned paragraph with a bold run and a
// plain one. An empty string means no paragraph at all.
struct Case {
    const char* name;
    std::string rtf;
    std::string expected; // describe() of the document
};

void runCases(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets the rest of the table run after a failure, and the name tells
    // which row failed.
    for (const Case& c : cases) EXPECT_EQ(describe(parseText(c.rtf)), c.expected) << c.name;
}

// A group restores character styles when it closes, but the alignment belongs to the paragraph and
// outlives the brace. Sizes are clamped to 2..400 after the number is read at full width:
// 4294967298 is 2^32 + 2, so a 32-bit cut would give 2, not the expected 400. A parameter takes at
// most ten digits, so \fs12345678901 reads 1234567890, clamps it to 400 and leaves the last 1 as
// text.
TEST(RtfReader, TextParagraphsAndStyles) {
    runCases({
        {"empty input", "", ""},
        {"plain ASCII without RTF", "hello", "L|hello"},
        {"font table is not text", R"({\rtf1\ansi{\fonttbl{\f0 Helvetica;}}\f0\fs24 Hi\par})",
         "L|Hi"},
        {"empty paragraph between, space after \\par eaten", R"(a\par\par b)", "L|a / L| / L|b"},
        {"no empty paragraph after a final \\par", R"(a\par)", "L|a"},
        {"group ends bold", R"({\b bold}plain)", "L|(b bold)plain"},
        {"equal styles merge", R"({\b bold}{\b more})", "L|(b boldmore)"},
        {"groups restore in order", R"({{\b{{\i x}y}z}w}v)", "L|(b i x)(b yz)wv"},
        {"toggle off", R"(\b0 x)", "L|x"},
        {"toggle on", R"(\b1 x)", "L|(b x)"},
        {"every flag, then plain", R"(\b\i\ul\strike\fs30 a\plain b)", "L|(b i u s fs30 a)b"},
        {"ulnone and ul0", R"(\ul a\ulnone b\ul c\ul0 d)", "L|(u a)b(u c)d"},
        {"size clamped low", R"(\fs1 x)", "L|(fs2 x)"},
        {"size clamped high", R"(\fs999 x)", "L|(fs400 x)"},
        {"size without parameter", R"(\fs30\fs x)", "L|x"},
        {"ten-digit parameter is not cut to 32 bits", R"(\fs4294967298 x)", "L|(fs400 x)"},
        {"eleventh digit is text", R"(\fs12345678901 x)", "L|(fs400 1 x)"},
        {"minus without digit stays", R"(\fs- x)", "L|- x"},
        {"33rd letter starts text", "\\" + std::string(32, 'a') + "text", "L|text"},
        {"unknown words ignored", R"(\rtf1\ansi\ansicpg1252\deff0\f1\sb120\li50\uldb x)", "L|x"},
        {"backslash at the end", "a\\", "L|a"},
        {"unbalanced braces", "}}a{{\\b b", "L|a(b b)"},
        {"extra closing brace does not undo", R"({\b a}}}b)", "L|(b a)b"},
        {"line breaks and control bytes ignored",
         "a\r\nb\x01\x1f"
         "c",
         "L|abc"},
        {"backslash line feed ends a paragraph", "a\\\nb\\\rc", "L|a / L|b / L|c"},
        {"character words", R"(\line\tab\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote)",
         "L|\n\t—–•‘’“”"},
        {"control symbols", R"(\\\{\}\~\_)", "L|\\{}\u00A0\u2011"},
        {"other symbols ignored", R"(a\-b\|c\:d\5e\ f)", "L|abcdef"},
        {"\\par in a skipped group", R"({\fonttbl a\par b}c)", "L|c"},
        {"closing brace keeps the alignment", R"({\qc centered\par}next\par)",
         "C|centered / C|next"},
        {"\\pard resets the alignment only", R"(\qr a\par\qc\b b\pard c)", "R|a / L|(b bc)"},
        {"\\ql and \\qj are left", R"(\qc a\par\qj b\par\qr c\ql\par)", "C|a / L|b / L|c"},
    });
}

TEST(RtfReader, UnicodeEscapesAndFallbacks) {
    runCases({
        {"fallback dropped", R"(\u8364?)", "L|€"},
        {"two fallbacks with uc2", R"(\uc2\u8364??x)", "L|€x"},
        {"uc0 keeps what follows", R"(\uc0\u233x)", "L|éx"},
        {"brace ends the skipping", R"(\u8364{?})", "L|€?"},
        {"escaped byte is a fallback", R"(\u8364\'80)", "L|€"},
        {"control word is a fallback", R"(\u8364\b x)", "L|€x"},
        {"ignored symbol is not a fallback", R"(\u8364\-x)", "L|€"},
        {"backslash line feed is a fallback", "\\u8364\\\nx", "L|€x"},
        {"uc restored by the group", R"({\uc0\u233 x}\u233 yz)", "L|éxéz"},
        {"uc clamped", R"(\uc4294967297\u233 )" + std::string(1001, '?') + "x", "L|é?x"},
        {"negative parameter, low 16 bits", R"(\u-4064?)", "L|\uF020"},
        {"parameter above 16 bits", R"(\u4295032897?)", "L|A"},
        {"\\u without parameter", R"(\u x)", "L|x"},
        {"surrogate pair", R"(\u-10179?\u-8704?)", "L|😀"},
        {"second \\u eaten as the first's fallback", R"(\u-10179\u-8704)", "L|\uFFFD"},
        {"surrogate pair with uc0", R"(\uc0\u-10179\u-8704)", "L|😀"},
        {"lone high surrogate", R"(\u-10179?)", "L|\uFFFD"},
        {"reversed pair", R"(\u-8704?\u-10179?)", "L|\uFFFD\uFFFD"},
        {"pair across runs stays in the first", R"({\b x\u-10179?}\u-8704?y)", "L|(b x😀)y"},
        {"runs are not merged again", R"({\b \u-10179?}\u-8704?{\b z})", "L|(b 😀)(b z)"},
        {"bin skips even a pending fallback", R"(\u233\bin2 ab?c)", "L|éc"},
    });
}

// A hex escape needs two hex digits. If either is absent, just the backslash and quote go and the
// rest is read as text, so \'ez gives "ez". An escaped control byte reaches the text, although the
// same byte written raw is ignored.
TEST(RtfReader, BytesAndHexEscapes) {
    runCases({
        {"escaped e acute", R"(\'e9)", "L|é"},
        {"raw e acute", "\xE9", "L|é"},
        {"euro", R"(\'80)", "L|€"},
        {"uppercase hex", R"(\'C9)", "L|É"},
        {"not hex", R"(\'zz)", "L|zz"},
        {"one hex digit then not", R"(\'ez)", "L|ez"},
        {"one byte left", R"(\'8)", "L|8"},
        {"nothing left", R"(a\')", "L|a"},
        {"control bytes pass through escapes", R"(a\'0ab)", "L|a\nb"},
    });
    // Expected characters from python3's cp1252 codec; the five bytes it leaves undefined keep
    // their own value.
    const char32_t cp1252[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                 0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                 0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    // Each byte of the upper half is tried twice, raw and as an escape, and both must give the
    // same character.
    for (int b = 0x80; b <= 0xFF; ++b) {
        // From 0xA0 up Windows-1252 agrees with Latin-1, so the byte is its own code point and the
        // table needs just the 32 entries below.
        const char32_t c = b < 0xA0 ? cp1252[b - 0x80] : char32_t(b);
        std::string expected;
        // The expected UTF-8 is built by hand, independent of the code under test. Below 0x800 two
        // bytes are enough: 0xE9 gives C3 A9. The others take three: 0x20AC gives E2 82 AC.
        // Nothing in the table is large enough to need four.
        if (c < 0x800) {
            expected = {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        } else {
            expected = {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)),
                        char(0x80 | (c & 0x3F))};
        }
        // The escape takes four characters and a terminating null, so eight bytes leave room to
        // spare.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\'%02x", b);
        EXPECT_EQ(Rtf::plainText(bytesOf(std::string(1, char(b)))), expected) << b;
        EXPECT_EQ(Rtf::plainText(bytesOf(escape)), expected) << b;
    }
}

// Semicolons end the entries and \cf counts them from zero. The usual table starts with a bare
// semicolon, which leaves entry 0 without a colour, the automatic one. If entry 0 does hold a
// colour, text without any \cf takes it, as in the \green128 row. Components that are not given
// count as 0, and an index past the table means no colour.
TEST(RtfReader, ColourTable) {
    runCases({
        {"indexed and automatic", R"({\colortbl;\red255\green0\blue0;}\cf1 red\cf0 auto)",
         "L|(#ff0000 red)auto"},
        {"index past the table", R"({\colortbl;\red1;}\cf5 x)", "L|x"},
        {"first entry a colour", R"({\colortbl\green128;;}x)", "L|(#008000 x)"},
        {"components clamped", R"({\colortbl;\red300\green-5\blue;}\cf1 x)", "L|(#ff0000 x)"},
        {"negative index is zero", R"({\colortbl\red9;}\cf-1 x)", "L|(#090000 x)"},
        {"table in a skipped group", R"({\fonttbl{\colortbl;\red255;}}\cf1 x)", "L|x"},
        {"colour words outside the table", R"(\red255 x)", "L|x"},
        {"a new table replaces the old", R"({\colortbl;\red1;}{\colortbl;\blue2;}\cf1 x)",
         "L|(#000002 x)"},
    });
}

// The bytes after \bin are counted, not parsed, so the braces in "\bin3 }}}x" close nothing and x
// is still read. A count that runs past the end of the input just ends the reading, and an absent
// or negative count skips nothing.
TEST(RtfReader, SkippedDestinationsAndBinaryData) {
    runCases({
        {"starred unknown destination", R"({\*\unknown text}after)", "L|after"},
        {"picture", R"({\pict abc}x)", "L|x"},
        {"every skipped destination",
         [] {
             std::string s;
             // One group for each word the reader itself lists as skipped, so a word added to that
             // list is covered here without a new row. Only the x after the groups may remain.
             for (std::string_view w : Rtf::skipped) s += "{\\" + std::string(w) + " t}";
             return s + "x";
         }(),
         "L|x"},
        {"starred result skipped", R"({\*\fldrslt x}y)", "L|y"},
        {"plain result read", R"({\fldrslt x})", "L|x"},
        {"star survives a line break", "{\\*\r\n\\foo t}x", "L|x"},
        {"star cleared by text", R"({\* t})", "L| t"},
        {"binary data", R"(\bin3 }}}x)", "L|x"},
        {"binary data past the end", R"(a\bin99 bc)", "L|a"},
        {"bin without length", R"(\bin x)", "L|x"},
        {"bin with negative length", R"(\bin-2 x)", "L|x"},
        {"bin in a skipped group", R"({\pict\bin2 }}}x)", "L|x"},
    });
}

// The visible result is the word "link" in every field, so a refused instruction must still leave
// that text, without a link.
std::string fieldWith(const std::string& instruction) {
    return R"({\field{\*\fldinst )" + instruction + R"(}{\fldrslt link}})";
}

TEST(RtfReader, HyperlinkFields) {
    struct LinkCase {
        const char* name;
        std::string instruction; // RTF of the instruction
        std::string link;        // empty: no link
    };
    // The keyword is found anywhere in the instruction, without regard to ASCII case, and must be
    // followed by white space. A quoted target runs to the closing quotation mark, an unquoted one
    // to the next white space. If an attempt fails at HYPERLINKX, the search goes on to the next
    // keyword. Control words inside the instruction add nothing to it, apart from those that stand
    // for a character, such as \tab.
    const std::vector<LinkCase> cases = {
        {"quoted https", R"(HYPERLINK "https://a.example/x")", "https://a.example/x"},
        {"lower case, unquoted", "hyperlink https://a.example", "https://a.example"},
        {"mixed case", "HyperLink http://a.example", "http://a.example"},
        {"switches after the target", R"(HYPERLINK "https://a" \\o "tip")", "https://a"},
        {"ftp refused", R"(HYPERLINK "ftp://a.example")", ""},
        {"bookmark refused", R"(HYPERLINK \\l "top")", ""},
        {"space in the target", R"(HYPERLINK "https://a b")", ""},
        {"unclosed quotation", R"(HYPERLINK "https://a)", ""},
        {"empty quotation", R"(HYPERLINK "" https://a)", ""},
        {"no target", "HYPERLINK   ", ""},
        {"not a hyperlink", R"(PAGE "https://a")", ""},
        {"match anywhere", "xHYPERLINK https://a", "https://a"},
        {"first match that completes", "HYPERLINKX https://b HYPERLINK https://a", "https://a"},
        {"tab", R"(HYPERLINK\tab https://a)", "https://a"},
        {"no-break space", R"(HYPERLINK\~https://a)", "https://a"},
        {"ideographic space", R"(HYPERLINK\u12288?https://a)", "https://a"},
        {"line separator ends the target", R"(HYPERLINK https://a\u8232?b)", "https://a"},
        {"vertical tab is not white space", R"(HYPERLINK\u11?https://a)", ""},
        {"next line is not white space", R"(HYPERLINK https://a\u133?b)", "https://a\u0085b"},
        {"case folding is ASCII only", R"(HYPERLIN\u8490? https://a)", ""},
        {"lone surrogate in the target", R"(HYPERLINK https://a/\u-10179?)", "https://a/\uFFFD"},
        {"instruction in nested groups", R"({HYPERLINK }{"https://a"})", "https://a"},
        {"control words in the instruction", R"(HYPERLINK \b\par\f1 https://a)", "https://a"},
    };
    for (const LinkCase& c : cases) {
        const std::string expected = c.link.empty() ? "L|link" : "L|(->" + c.link + " link)";
        EXPECT_EQ(describe(parseText(fieldWith(c.instruction))), expected) << c.name;
    }
    runCases({
        {"link ends with its field",
         R"(a{\field{\*\fldinst HYPERLINK "https://a"}{\fldrslt {\b x}y}}z)",
         "L|a(b ->https://a x)(->https://a y)z"},
        {"instruction read again when it grows",
         R"({\field{\fldinst HYPERLINK https://a}{\fldinst b}{\fldrslt x}})", "L|(->https://ab x)"},
        {"two fields, one link, one run",
         fieldWith(R"(HYPERLINK "https://a")") + fieldWith(R"(HYPERLINK "https://a")"),
         "L|(->https://a linklink)"},
        {"result without an instruction", R"({\field{\fldrslt x}})", "L|x"},
        {"instruction text never shows", R"({\field{\fldinst HYPERLINK "https://a"}})", ""},
    });
}

TEST(RtfReader, InstructionKeepsItsFirst4096Units) {
    // The target has 5,010 characters, more than the limit on its own.
    const std::string target = "https://a/" + std::string(5000, 'x');
    const RtfDocument d = parseText(fieldWith("HYPERLINK " + target));
    ASSERT_EQ(d.paragraphs.size(), 1u);
    ASSERT_TRUE(d.paragraphs[0].runs[0].link);
    // "HYPERLINK " takes 10 of the 4,096 units, so the first 4,086 characters of the target
    // remain.
    EXPECT_EQ(d.paragraphs[0].runs[0].link->str(), target.substr(0, 4096 - 10));
}

// With 100,000 open groups, a parser that called itself for each brace could exhaust the stack.
// Groups left open at the end still give their text, and closing braces with nothing open are
// ignored.
TEST(RtfReader, DeepNestingNeedsNoRecursion) {
    const std::size_t depth = 100000;
    EXPECT_EQ(describe(parseText(std::string(depth, '{') + "x" + std::string(depth, '}') + "y")),
              "L|xy");
    EXPECT_EQ(describe(parseText(std::string(depth, '{') + "\\b y")), "L|(b y)");
    EXPECT_EQ(describe(parseText(std::string(depth, '}') + "z")), "L|z");
    std::string alternating;
    // Even levels switch bold on and odd levels switch it off. The innermost level is 99,999, an
    // odd one, so x is plain.
    for (std::size_t i = 0; i < depth; ++i) alternating += i % 2 == 0 ? "{\\b " : "{\\b0 ";
    // Closing all groups but one returns to level 0, which is bold, so z is bold; the last brace
    // restores the plain style for y.
    alternating += "x" + std::string(depth - 1, '}') + "z}y";
    EXPECT_EQ(describe(parseText(alternating)), "L|x(b z)y");
}

TEST(RtfReader, PlainTextAndSignature) {
    EXPECT_EQ(Rtf::plainText(bytesOf(R"({\rtf1 a\par b})")), "a\nb");
    // Both \line and the boundary between paragraphs become a line feed. The second \par ends an
    // empty paragraph and opens no third, so there is one line feed after b, not two.
    EXPECT_EQ(Rtf::plainText(bytesOf(R"(a\line b\par\par)")), "a\nb\n");
    EXPECT_EQ(Rtf::plainText({}), "");
    EXPECT_TRUE(Rtf::isRtf(bytesOf("{\\rtf1")));
    EXPECT_TRUE(Rtf::isRtf(bytesOf("{\\rtf1\\ansi x}")));
    // The signature includes the digit 1 and is matched with its case.
    EXPECT_FALSE(Rtf::isRtf(bytesOf("{\\rtf")));
    EXPECT_FALSE(Rtf::isRtf(bytesOf("{\\RTF1")));
    EXPECT_FALSE(Rtf::isRtf({}));
}

TEST(RtfReader, SafeLinks) {
    const struct {
        std::optional<std::string> link;
        bool safe;
    } cases[] = {
        {std::nullopt, false},
        {"https://a.example/p?q=1#f", true},
        {"HTTP://A.EXAMPLE", true},
        {"MailTo:someone@a.example", true},
        {"https://münchen.de", true},
        {"https://a\u00A0b", true},
        {"", false},
        {"https:/a", false},
        {"ftp://a.example", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://a", false},
        {"https://a b", false},
        {"https://a\tb", false},
        {std::string("https://a\0b", 11), false},
        {"https://a\"b", false},
        {"https://a<b", false},
        {"https://a>b", false},
        {"https://a\\b", false},
        {"https://a{b", false},
        {"https://a}b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rtf::isSafeLink(c.link), c.safe) << c.link.value_or("(absent)");
}

} // namespace
} // namespace vantrelle
