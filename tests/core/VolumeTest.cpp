/*
 * Pins the rules and the byte form of a volume, which is one optional RTF README plus named
 * attachments. Most tests build a volume through its setters, compare it with expected bytes or
 * names, and read the serialized form back. Refusals are checked for code and message, and for the
 * setters usually also by comparing with a copy taken before, since a refused change must leave
 * the volume as it was. Damaged or foreign input is written by hand with Form, so that reading is
 * tested against the layout and not against serialize().
 */
#include "core/Volume.h"
#include "core/ByteReader.h"
#include "core/Bytes.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Rtf.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrelle {
namespace {

// The limit on README and attachment data together. It is written out here so that a changed limit
// in Volume fails these tests.
constexpr std::size_t cap = 1474560;
// The six bytes a README must begin with. Cases below count on the length, as in cap - 6 and cap -
// 5.
const std::string rtf = "{\\rtf1";

Bytes bytesFrom(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A volume's byte form written field by field, lengths as given, independent of serialize().
struct Form {
    // The chained calls return a reference, so reading b at the end of a chain copies it. Keep the
    // result in a Bytes value, because a reference into the temporary Form would dangle.
    Bytes b;
    // The comma operator runs the append first and then yields *this for the next call.
    Form& u8(std::uint8_t v) { return b.push_back(v), *this; }
    Form& u16(std::uint16_t v) { return putU16(b, v), *this; }
    Form& u32(std::uint32_t v) { return putU32(b, v), *this; }
    Form& i64(std::int64_t v) { return putI64(b, v), *this; }
    Form& text(std::string_view s) { return append(b, bytesOf(s)), *this; }
    // One whole attachment entry with its true lengths.
    Form& entry(std::string_view name, std::int64_t modified, std::string_view data) {
        // The length byte holds at most 255. A 256-byte name would be announced as 0 here, so
        // callers keep to shorter ones.
        return u8(static_cast<std::uint8_t>(name.size()))
            .text(name)
            .i64(modified)
            .u32(static_cast<std::uint32_t>(data.size()))
            .text(data);
    }
};

std::vector<std::string> namesOf(const Volume& v) {
    std::vector<std::string> names;
    for (const Attachment& a : v.attachments()) names.push_back(a.name());
    return names;
}

// Padding to three digits makes byte order equal number order: f009 comes before f010, while f9
// would come after f10. Forms written by hand need this, since reading refuses names out of order.
std::string numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    return name;
}

TEST(Volume, EmptyVolumeIsSixZeroBytesWithTheKnownHash) {
    const Volume empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.usedBytes(), 0u);
    EXPECT_EQ(empty.freeBytes(), cap);
    // Four bytes of README length and two bytes of attachment count, all zero.
    EXPECT_EQ(empty.serialize(), Bytes(6, 0));
    EXPECT_EQ(hex(Volume::emptyHash()),
              "b0f66adc83641586656866813fd9dd0b8ebb63796075661ba45d1aa8089e1d44");

    // Reading stops after the volume; the byte after it is the caller's.
    const Bytes state{0, 0, 0, 0, 0, 0, 0xEE};
    ByteReader reader(state);
    EXPECT_EQ(Volume::read(reader), empty);
    EXPECT_EQ(reader.offset(), 6u);
}

TEST(Volume, ByteFormMatchesTheLayoutAndReadsBack) {
    Volume v;
    v.setReadme(bytesFrom(rtf + " hi}"));
    // Names are put in descending order and expected in ascending order. The time of -1 shows that
    // times are signed.
    v.put("\xC3\xA9t\xC3\xA9.txt", bytesFrom("summer"), -1);
    // Eight different bytes in the time reveal a swapped or shortened field, and the empty data
    // shows that an attachment may have no contents.
    v.put("Z", {}, 0x0102030405060708);
    v.put("a.txt", bytesFrom("abc"), 1700000000);

    const Bytes expected = Form()
                               .u32(10)
                               .text(rtf + " hi}")
                               .u16(3)
                               .entry("Z", 0x0102030405060708, "")
                               .entry("a.txt", 1700000000, "abc")
                               .entry("\xC3\xA9t\xC3\xA9.txt", -1, "summer")
                               .b;
    EXPECT_EQ(v.serialize(), expected);
    // Only contents count as used, 19 bytes here; names, times and length fields do not.
    EXPECT_EQ(v.usedBytes(), 10u + 3 + 6);

    Bytes state = expected;
    state.push_back(0x42);
    ByteReader reader(state);
    const Volume back = Volume::read(reader);
    EXPECT_EQ(back, v);
    EXPECT_EQ(reader.offset(), expected.size());
    EXPECT_EQ(back.serialize(), expected);
}

TEST(Volume, NamesAreOrderedByUnsignedBytes) {
    Volume v;
    // Upper case sorts first because B is 0x42, a is 0x61 and b is 0x62. No locale or case folding
    // takes part.
    for (const char* name : {"b", "a", "B"}) v.put(name, bytesFrom(name), 1);
    EXPECT_EQ(namesOf(v), (std::vector<std::string>{"B", "a", "b"}));

    // Replacing keeps the count and the order and takes the new data and time.
    v.put("a", bytesFrom("new"), 99);
    EXPECT_EQ(namesOf(v), (std::vector<std::string>{"B", "a", "b"}));
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(v.find("a")->data(), bytesFrom("new"));
    EXPECT_EQ(v.find("a")->modified(), 99);
    EXPECT_EQ(v.find("c"), nullptr);

    // Non-ASCII first bytes (0x80 and above) come after every ASCII name; a prefix first.
    for (const char* name :
         {"\xC3\xA9", "~", "a.txt", "\xE2\x82\xAC", "\x7E\x7E", "\xF0\x9F\x98\x80"})
        v.put(name, {}, 0);
    // Compared as signed chars, 0xC3, 0xE2 and 0xF0 would be negative and land before B.
    EXPECT_EQ(namesOf(v), (std::vector<std::string>{"B", "a", "a.txt", "b", "~", "~~", "\xC3\xA9",
                                                    "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}));
    // Reading refuses names out of order, so this round trip also shows that writing and reading
    // agree on the order.
    const Bytes form = v.serialize();
    ByteReader again(form);
    EXPECT_EQ(Volume::read(again), v);
}

// The length is judged first, then UTF-8 validity over the whole name, and then the characters
// from left to right. So \xFF/ is reported as bad UTF-8, x/\x01 as a slash and x\x01/ as a control
// character.
TEST(Volume, NameRulesFirstOffenderDecides) {
    const std::string length = "A name is 1 to 255 bytes.";
    const std::string utf8 = "A name must be valid UTF-8.";
    const std::string dots = "\".\" and \"..\" are not names.";
    const std::string control = "A name cannot contain control characters.";
    const std::string slash =
        "A name cannot contain a slash or a backslash. Attach an archive for folders.";
    struct Case {
        const char* what;
        std::string name;
        std::string message; // empty: accepted
    };
    // The NUL case passes its length of 3, as the string would otherwise end at the zero byte. The
    // overlong C0 AF would decode to 0x2F, a slash, if it were not refused as UTF-8.
    const Case cases[] = {
        {"empty", "", length},
        {"256 bytes", std::string(256, 'x'), length},
        {"255 bytes", std::string(255, 'x'), ""},
        {"length before slash", std::string(255, 'x') + "/", length},
        {"dot", ".", dots},
        {"dot dot", "..", dots},
        {"three dots", "...", ""},
        {"leading dot", ".hidden", ""},
        {"trailing dots", "a..", ""},
        {"space", "a b", ""},
        {"non-ASCII", "\xC3\xA9.txt", ""},
        {"four-byte character", "\xF0\x9F\x98\x80", ""},
        {"slash", "a/b", slash},
        {"backslash", "a\\b", slash},
        {"tab", "a\tb", control},
        {"NUL", std::string("a\0b", 3), control},
        {"unit separator", "a\x1F", control},
        {"DEL", "a\x7F", control},
        {"slash before control", "x/\x01", slash},
        {"control before slash", "x\x01/", control},
        {"lone continuation byte", "\x80", utf8},
        {"truncated sequence", "a\xE2\x82", utf8},
        {"overlong slash", "\xC0\xAF", utf8},
        {"overlong three bytes", "\xE0\x80\xAF", utf8},
        {"surrogate", "\xED\xA0\x80", utf8},
        {"past U+10FFFF", "\xF4\x90\x80\x80", utf8},
        {"F5 lead byte", "\xF5\x80\x80\x80", utf8},
        {"invalid UTF-8 before slash", "\xFF/", utf8},
        {"last valid code point", "\xF4\x8F\xBF\xBF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // checkName, put (which must change nothing on refusal) and read (for any name a
        // stored length byte can announce) apply the same rules.
        std::vector<std::optional<VantrelleError>> outcomes;
        outcomes.push_back(test::errorOf([&] { Volume::checkName(c.name); }));
        Volume v;
        // An attachment that is already there lets the later comparison notice a refused put that
        // dropped or replaced something.
        v.put("keep", bytesFrom("k"), 1);
        const Volume before = v;
        outcomes.push_back(test::errorOf([&] { v.put(c.name, bytesFrom("x"), 2); }));
        if (c.name.size() <= 255) {
            // No README, one attachment, time 0 and no data, so the name is the only thing that
            // reading can object to.
            const Bytes form = Form().u32(0).u16(1).entry(c.name, 0, "").b;
            outcomes.push_back(test::errorOf([&] {
                ByteReader r(form);
                Volume::read(r);
            }));
        }

        for (const auto& e : outcomes) {
            if (c.message.empty()) {
                EXPECT_FALSE(e) << e->message();
                continue;
            }
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code(), DiskError::badName);
            EXPECT_EQ(e->message(), c.message);
        }
        // v has been through put only, so this tells whether the name was stored or the volume
        // left untouched.
        if (c.message.empty())
            EXPECT_NE(v.find(c.name), nullptr);
        else
            EXPECT_EQ(v, before);
    }
}

TEST(Volume, ContentCapCountsReadmeAndDataExactly) {
    Volume v;
    // Contents of exactly the cap are accepted; the limit is inclusive.
    v.put("big", Bytes(cap, 7), 1);
    EXPECT_EQ(v.freeBytes(), 0u);

    const Volume full = v;
    test::expectRefusal([&] { v.put("one", {1}, 1); }, DiskError::diskFull,
                        "one does not fit on the disk.");
    test::expectRefusal([&] { v.setReadme(bytesFrom(rtf)); }, DiskError::diskFull,
                        "That README does not fit on the disk.");
    // Even with the old data counted as gone, cap + 1 bytes are one too many, and the old
    // attachment must survive the refusal.
    test::expectRefusal([&] { v.put("big", Bytes(cap + 1, 8), 2); }, DiskError::diskFull,
                        "big does not fit on the disk.");
    EXPECT_EQ(v, full);

    // Replacing while full counts the old data as gone.
    v.put("big", Bytes(cap, 9), 3);
    EXPECT_EQ(v.find("big")->data()[0], 9);
    // Leaves exactly 6 bytes free, the length of the shortest README.
    v.put("big", Bytes(cap - 6, 9), 4);
    v.setReadme(bytesFrom(rtf)); // exactly at the cap again
    EXPECT_EQ(v.usedBytes(), cap);
    const Bytes form = v.serialize();
    ByteReader r(form);
    EXPECT_EQ(Volume::read(r), v);

    // A README that would pass the cap together with the attachments keeps the old one.
    test::expectRefusal([&] { v.setReadme(bytesFrom(rtf + "x")); }, DiskError::diskFull,
                        "That README does not fit on the disk.");
    // The refused README had 7 bytes. With the old 6 counted as gone, the total would still have
    // been cap - 6 + 7, one past the cap.
    EXPECT_EQ(v.readme(), bytesFrom(rtf));
}

TEST(Volume, HoldsAtMost224AttachmentsButReplacesWhenFull) {
    Volume v;
    // The numbers run to 223, so each fits the single data byte.
    for (int i = 0; i < 224; ++i) v.put(numbered(i), {static_cast<std::uint8_t>(i)}, i);
    const Volume full = v;
    // The attachment is empty and the disk has room, so only the count can refuse it.
    test::expectRefusal([&] { v.put("new", {}, 0); }, DiskError::tooManyFiles,
                        "A disk holds at most 224 attachments.");
    EXPECT_EQ(v, full);
    // The name is already listed, so replacing it adds no entry and the limit of 224 does not
    // apply.
    v.put(numbered(100), bytesFrom("replaced"), -5);
    EXPECT_EQ(v.attachments().size(), 224u);
    EXPECT_EQ(v.find(numbered(100))->data(), bytesFrom("replaced"));

    const Bytes form = v.serialize();
    ByteReader r(form);
    EXPECT_EQ(Volume::read(r), v);

    // The same list with a 225th entry is refused by its count.
    Form more;
    // All 225 entries are really written, in order and with legal names, which leaves the count as
    // the only fault.
    more.u32(0).u16(225);
    for (int i = 0; i < 225; ++i) more.entry(numbered(i), 0, "");
    test::expectRefusal(
        [&] {
            ByteReader r2(more.b);
            Volume::read(r2);
        },
        DiskError::tooManyFiles, "The disk lists more than 224 attachments.");
}

TEST(Volume, RemoveComparesBytesAndClearEmptiesEverything) {
    Volume v;
    v.setReadme(bytesFrom(rtf + "}"));
    // This é is the single code point C3 A9. The form tried below looks the same but is 65 CC 81,
    // and names are matched without Unicode normalization.
    v.put("\xC3\xA9", bytesFrom("composed"), 1);
    v.put("a", {}, 1);
    const Volume before = v;
    EXPECT_FALSE(v.remove("missing"));
    EXPECT_FALSE(v.remove("e\xCC\x81")); // "e" plus a combining acute accent: other bytes
    EXPECT_EQ(v, before);
    EXPECT_TRUE(v.remove("\xC3\xA9"));
    EXPECT_EQ(namesOf(v), std::vector<std::string>{"a"});
    EXPECT_FALSE(v.remove("\xC3\xA9"));

    v.clear();
    EXPECT_TRUE(v.isEmpty());
    // Equal to a new volume, so the README is gone as well as the attachments.
    EXPECT_EQ(v, Volume());
}

TEST(Volume, ReadmeIsEmptyOrRtf) {
    Volume v;
    v.setReadme(bytesFrom(rtf + "\\ansi hello}"));
    EXPECT_FALSE(v.isEmpty());
    const Volume withReadme = v;
    // Each one misses the signature by a little: the version digit is absent, there is no RTF at
    // all, the case differs, or a space comes first. The match is exact and starts at byte 0.
    for (const std::string bad : {"{\\rtf", "plain text", "{\\RTF1", " {\\rtf1"}) {
        SCOPED_TRACE(bad);
        test::expectRefusal([&] { v.setReadme(bytesFrom(bad)); }, DiskError::badReadme,
                            "A README is empty or RTF, and this is neither.");
        EXPECT_EQ(v, withReadme);
    }
    // Empty bytes take the README away and skip the signature check.
    v.setReadme({});
    EXPECT_TRUE(v.readme().empty());
    EXPECT_TRUE(v.isEmpty());
}

TEST(Volume, ReadmeTextGoesThroughRtf) {
    Volume v;
    EXPECT_EQ(v.readmeText(), "");
    // The literal is split because a hex escape takes every hex digit that follows, so \x9F
    // directly before e would be read as \x9Fe.
    v.setReadmeText("Gr\xC3\xBC\xC3\x9F"
                    "e\r\nline {two} \\ end");
    EXPECT_TRUE(Rtf::isRtf(v.readme()));
    // The CR LF comes back as a single LF, while braces and the backslash, which are RTF syntax,
    // survive as text.
    EXPECT_EQ(v.readmeText(), "Gr\xC3\xBC\xC3\x9F"
                              "e\nline {two} \\ end");

    // A README with tables and formatting reads as its text alone.
    v.setReadme(bytesFrom("{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\pard\\b Bold\\b0  text}"));
    // The font table gives no text. One space after a control word only ends that word, so of the
    // two after \b0 the second is kept.
    EXPECT_EQ(v.readmeText(), "Bold text");

    // Empty text stores no README at all, not an RTF document without text; otherwise the volume
    // would not be empty.
    v.setReadmeText("");
    EXPECT_TRUE(v.isEmpty());

    // Filled to the cap around a short README, a longer one no longer fits.
    v.setReadmeText("x");
    // Takes whatever room is left, so the test does not depend on how many bytes the RTF around x
    // needs.
    v.put("big", Bytes(v.freeBytes(), 0), 1);
    const Volume before = v;
    test::expectRefusal([&] { v.setReadmeText("xy"); }, DiskError::diskFull,
                        "That README does not fit on the disk.");
    EXPECT_EQ(v, before);
}

TEST(Volume, ReadRefusesDamagedFormsWithTheirCodes) {
    const std::string ends = "The file ends before the disk does.";
    const std::string tooLarge = "The contents are larger than a disk holds.";
    const std::string order = "The attachments are out of order or listed twice.";
    struct Case {
        const char* what;
        Bytes form;
        DiskError code;
        std::string message;
    };
    // Lengths are held against the cap before the bytes they announce are looked for, so a length
    // past it gives diskFull even when the data is absent. A README length of exactly cap is
    // allowed and fails only as a short file. The cap covers everything read so far: 6 README
    // bytes plus cap - 5, or 2 bytes of earlier data plus cap - 1, both make cap + 1. Likewise a
    // count of 225 is refused with no entries behind it.
    const Case cases[] = {
        {"nothing", {}, DiskError::malformed, ends},
        {"README length past the cap, state short", Form().u32(cap + 1).text(rtf).b,
         DiskError::diskFull, tooLarge},
        {"README length at its maximum", Form().u32(0xFFFFFFFF).b, DiskError::diskFull, tooLarge},
        {"README at the cap, state short", Form().u32(cap).text(rtf).b, DiskError::malformed, ends},
        {"README without the signature", Form().u32(5).text("{\\rtf").u16(0).b,
         DiskError::badReadme, "A README is empty or RTF, and this is neither."},
        {"no count", Form().u32(0).u8(0).b, DiskError::malformed, ends},
        {"225 attachments", Form().u32(0).u16(225).b, DiskError::tooManyFiles,
         "The disk lists more than 224 attachments."},
        {"65535 attachments", Form().u32(0).u16(0xFFFF).b, DiskError::tooManyFiles,
         "The disk lists more than 224 attachments."},
        {"count larger than the entries", Form().u32(0).u16(2).entry("a", 0, "").b,
         DiskError::malformed, ends},
        {"name shorter than announced", Form().u32(0).u16(1).u8(255).text("abc").b,
         DiskError::malformed, ends},
        {"empty name", Form().u32(0).u16(1).entry("", 0, "").b, DiskError::badName,
         "A name is 1 to 255 bytes."},
        {"same name twice", Form().u32(0).u16(2).entry("a", 0, "").entry("a", 0, "").b,
         DiskError::malformed, order},
        {"descending names", Form().u32(0).u16(2).entry("b", 0, "").entry("a", 0, "").b,
         DiskError::malformed, order},
        {"non-ASCII before ASCII",
         Form().u32(0).u16(2).entry("\xC3\xA9", 0, "").entry("z", 0, "").b, DiskError::malformed,
         order},
        {"time cut short", Form().u32(0).u16(1).u8(1).text("a").u32(0).b, DiskError::malformed,
         ends},
        {"data past the cap with the README, data absent",
         Form().u32(6).text(rtf).u16(1).u8(1).text("a").i64(0).u32(cap - 5).b, DiskError::diskFull,
         tooLarge},
        {"data past the cap in a later attachment",
         Form().u32(0).u16(2).entry("a", 0, "xy").u8(1).text("b").i64(0).u32(cap - 1).b,
         DiskError::diskFull, tooLarge},
        {"data length at its maximum",
         Form().u32(0).u16(1).u8(1).text("a").i64(0).u32(0xFFFFFFFF).b, DiskError::diskFull,
         tooLarge},
        {"data shorter than announced",
         Form().u32(0).u16(1).u8(1).text("a").i64(0).u32(10).text("abc").b, DiskError::malformed,
         ends},
    };
    // Code and message must both match, so a form refused for another reason than the one in its
    // row fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::expectRefusal(
            [&] {
                ByteReader r(c.form);
                Volume::read(r);
            },
            c.code, c.message);
    }
}

} // namespace
} // namespace vantrelle
