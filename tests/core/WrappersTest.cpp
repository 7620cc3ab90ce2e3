/*
 * Pins down how a disk's bytes are recognised and recovered from the forms they travel in: bare,
 * zipped, or armoured as base64 text between markers. Refusals are compared by their exact
 * sentence, so each table mixes inputs that must give bytes with inputs that must give one of the
 * three messages. The disks here are only the format's magic followed by filler, because these
 * functions look at the outer form and not at the contents. Later tests build their inputs with
 * the armour and zip writers, which the first and last tests check.
 */
#include "core/Wrappers.h"
#include "core/DiskError.h"
#include "core/Format.h"
#include "core/Zip.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <variant>

namespace vantrelle {
namespace {

const std::string notADisk = "This is not a disk file.";
const std::string noDiskText = "That text does not contain a disk.";
const std::string damagedText = "The disk text is damaged.";

using Outcome = std::variant<Bytes, std::string>;

// Folds success and refusal into one value, so a table row can expect either bytes or a sentence.
// Refusals are expected as DiskError::malformed.
Outcome unarmor(std::string_view text) {
    return test::outcomeOf([&] { return Wrappers::unarmor(text); }, DiskError::malformed);
}
Outcome unwrap(ByteView bytes) {
    return test::outcomeOf([&] { return Wrappers::unwrap(bytes); }, DiskError::malformed);
}

Bytes textBytes(std::string_view s) {
    const ByteView v = bytesOf(s);
    return {v.begin(), v.end()};
}

// The magic is what makes unwrap take bytes as a bare disk; whatever follows it is free, so tests
// can plant misleading content there.
Bytes aDisk(std::string_view rest) {
    Bytes disk(Format::magic.begin(), Format::magic.end());
    append(disk, bytesOf(rest));
    return disk;
}

TEST(Wrappers, ArmourIsBase64InLinesOf64BetweenTheMarkers) {
    // Base64 values from RFC 4648, section 10.
    struct Case {
        const char* plain;
        const char* body;
    };
    // Lengths 0 to 6 pass through each padding case twice: one byte over a multiple of three ends
    // in "==", two bytes over in "=". Empty input gives no body line at all, so the END marker
    // directly follows the BEGIN line.
    const Case rfc[] = {{"", ""},
                        {"f", "Zg==\n"},
                        {"fo", "Zm8=\n"},
                        {"foo", "Zm9v\n"},
                        {"foob", "Zm9vYg==\n"},
                        {"fooba", "Zm9vYmE=\n"},
                        {"foobar", "Zm9vYmFy\n"}};
    for (const Case& c : rfc) {
        SCOPED_TRACE(c.plain);
        const std::string text = Wrappers::armor(bytesOf(c.plain));
        EXPECT_EQ(text,
                  "-----BEGIN WEMBIX-----\n" + std::string(c.body) + "-----END WEMBIX-----\n");
        EXPECT_EQ(unarmor(text), Outcome(textBytes(c.plain)));
    }
    const std::string begin = "-----BEGIN WEMBIX-----\n", end = "-----END WEMBIX-----\n";
    // 48 bytes make 48 / 3 * 4 = 64 characters, exactly one full line, and no blank line may
    // follow it. The 49th byte starts a second line holding only its own quad.
    EXPECT_EQ(Wrappers::armor(Bytes(48, 0)), begin + std::string(64, 'A') + "\n" + end);
    EXPECT_EQ(Wrappers::armor(Bytes(49, 0)), begin + std::string(64, 'A') + "\nAA==\n" + end);
    // Each byte value once: 256 bytes become 344 characters, five full lines and one of 24, so
    // decoding also has to join lines.
    const Bytes all = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i) b.push_back(std::uint8_t(i));
        return b;
    }();
    EXPECT_EQ(unarmor(Wrappers::armor(all)), Outcome(all));
}

TEST(Wrappers, UnarmorFindsTheDiskInTextAroundIt) {
    const Bytes foobar = textBytes("foobar");
    struct Case {
        const char* what;
        std::string text;
        Outcome expected;
    };
    // The two sentences separate two failures. Without a BEGIN marker and a complete END marker
    // after it, the text holds no disk; with both present but a body that does not decode, the
    // disk is damaged. In the overlapping case the markers share five dashes, so what remains
    // after BEGIN is no full END marker. "Zm9vYmFy9" fails although 9 is a base64 digit, because
    // nine characters do not form whole quads.
    const Case cases[] = {
        {"text around the markers",
         "Here it is:\n-----BEGIN WEMBIX-----\nZm9vYmFy\n-----END WEMBIX-----\nBye.", foobar},
        {"CRLF line ends", "-----BEGIN WEMBIX-----\r\nZm9v\r\nYmFy\r\n-----END WEMBIX-----\r\n",
         foobar},
        {"quoted in a reply", "> -----BEGIN WEMBIX-----\n> Zm9v\n> YmFy\n> -----END WEMBIX-----\n",
         foobar},
        {"markers on one line with spaces", "-----BEGIN WEMBIX----- Zm9v YmFy -----END WEMBIX-----",
         foobar},
        {"only the first block counts",
         "-----BEGIN WEMBIX-----Zm9vYmFy-----END WEMBIX----- -----BEGIN WEMBIX-----Zg==-----END "
         "WEMBIX-----",
         foobar},
        {"nothing between the markers", "-----BEGIN WEMBIX----------END WEMBIX-----", Bytes{}},
        // Padding bits that are not zero are accepted: "Zh==" carries the same byte as "Zg==".
        {"padding bits not zero", "-----BEGIN WEMBIX-----Zh==-----END WEMBIX-----", textBytes("f")},
        {"no BEGIN marker", "Zm9vYmFy\n-----END WEMBIX-----\n", noDiskText},
        {"END only before BEGIN", "-----END WEMBIX-----\n-----BEGIN WEMBIX-----\nZm9vYmFy\n",
         noDiskText},
        {"END overlapping BEGIN", "-----BEGIN WEMBIX-----END WEMBIX-----", noDiskText},
        {"a missing =", "-----BEGIN WEMBIX-----\nZm9vYg=\n-----END WEMBIX-----\n", damagedText},
        {"= inside", "-----BEGIN WEMBIX-----\nZm9=YmFy\n-----END WEMBIX-----\n", damagedText},
        {"= then data in the last quad", "-----BEGIN WEMBIX-----\nZm=v\n-----END WEMBIX-----\n",
         damagedText},
        {"three =", "-----BEGIN WEMBIX-----\nZ===\n-----END WEMBIX-----\n", damagedText},
        {"a stray character", "-----BEGIN WEMBIX-----\nZm9vYmFy9\n-----END WEMBIX-----\n",
         damagedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unarmor(c.text), c.expected);
    }
}

TEST(Wrappers, UnwrapTakesTheFirstFormThatMatches) {
    // This disk carries a complete armour block of its own. If the marker were looked for before
    // the magic, unwrap would return the three bytes "foo" instead of the disk.
    const Bytes disk = aDisk("-----BEGIN WEMBIX-----\nZm9v\n-----END WEMBIX-----\n");
    const std::string armoured = Wrappers::armor(disk);
    const Bytes zipped = Wrappers::zip(disk, "x.wembix");
    Bytes selfExtracting = textBytes("MZ stub ");
    append(selfExtracting, zipped);
    // The smallest possible zip: the end record's signature and 18 zero bytes, 22 in all. It has
    // no local header, so it does not start with the signature that marks a zip here.
    Bytes emptyZip{0x50, 0x4B, 0x05, 0x06};
    emptyZip.resize(22);

    struct Case {
        const char* what;
        Bytes input;
        Outcome expected;
    };
    // Once a form has matched, its reader's verdict is final: four bytes of zip signature give the
    // zip reader's error, and a BEGIN marker without an END gives unarmor's. The general sentence
    // is left for input that matches no form, including a zip that does not start at the first
    // byte.
    const Case cases[] = {
        {"a disk file, even one holding the marker", disk, disk},
        {"a zip", zipped, disk},
        {"armoured text", textBytes(armoured), disk},
        {"armoured text with UTF-8 around it", textBytes("Grüße 🙂\n" + armoured), disk},
        {"the zip reader's errors pass through", Bytes{0x50, 0x4B, 0x03, 0x04},
         "That zip file is damaged."},
        {"unarmor's errors pass through", textBytes("-----BEGIN WEMBIX-----\nZm9"), noDiskText},
        {"an empty zip's end record alone", emptyZip, notADisk},
        {"a zip behind a stub", selfExtracting, notADisk},
        {"text without the marker", textBytes("hello"), notADisk},
        {"nothing", Bytes{}, notADisk},
        {"half of the magic", Bytes(Format::magic.begin(), Format::magic.begin() + 4), notADisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unwrap(c.input), c.expected);
    }
}

TEST(Wrappers, ArmouredTextMustBeWellFormedUtf8) {
    // The armour itself is plain ASCII, so only the bytes added around it decide whether the text
    // is well formed.
    const std::string armoured = Wrappers::armor(aDisk("d"));
    const char* invalid[] = {
        "\xC0\xAF",         // overlong "/"
        "\xE0\x80\xAF",     // overlong in three bytes
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xE2\x82",         // cut off
        "\x80",             // a continuation byte alone
        "\xFF",
    };
    for (const char* bad : invalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        // Trying both ends shows that the whole text is checked, not just the part up to the
        // marker. It also cuts "\xE2\x82" off in two ways: by the end of the input here, and by
        // the marker's first dash below.
        EXPECT_EQ(unwrap(textBytes(armoured + bad)), Outcome(notADisk));
        EXPECT_EQ(unwrap(textBytes(bad + armoured)), Outcome(notADisk));
    }
    using namespace std::string_literals;
    // The edges of what is valid: U+0080, the lowest two-byte character, U+FFFF, the highest in
    // three bytes, U+10FFFF, the highest of all, and a NUL. The s suffix keeps the NUL as a string
    // of length one; a plain literal would end before it.
    for (const std::string& good : {"\xC2\x80"s, "\xEF\xBF\xBF"s, "\xF4\x8F\xBF\xBF"s, "\0"s}) {
        SCOPED_TRACE(testing::PrintToString(good));
        EXPECT_EQ(unwrap(textBytes(good + armoured)), Outcome(aDisk("d")));
    }
}

TEST(Wrappers, ArmourAndZipRoundTrip) {
    // A disk with nothing after the magic, a long repetitive one, and one with a NUL, a byte that
    // is not valid UTF-8 and a line end. The explicit length 3 keeps the NUL from ending the text.
    for (const Bytes& disk :
         {aDisk(""), aDisk(std::string(100000, 'z')), aDisk(std::string_view("\0\xFF\n", 3))}) {
        EXPECT_EQ(Wrappers::unwrap(bytesOf(Wrappers::armor(disk))), disk);
        EXPECT_EQ(Wrappers::unwrap(Wrappers::zip(disk, "Disk.WEMBIX")), disk);
        EXPECT_EQ(Zip::readDisk(Zip::write("x.wembix", disk)), disk);
    }
}

} // namespace
} // namespace vantrelle
