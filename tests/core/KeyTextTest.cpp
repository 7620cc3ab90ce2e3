/*
 * Checks how keys are written as text and how bad text is refused. A text is a prefix and 55
 * base32 characters, which hold the 32 key bytes and a 2-byte checksum that also covers the
 * prefix. Reading trims white space, ignores case, then checks prefix, length and characters, and
 * checksum in that order, so the message names the first thing wrong. The tests use fixed texts,
 * altered one way at a time.
 */
#include "core/KeyText.h"
#include "core/DiskError.h"
#include "core/KeyPair.h"
#include "core/PublicKey.h"
#include "support/Hex.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrelle {
namespace {

// RFC 8032 TEST 1; the texts were computed independently (python's base64 and hashlib).
const char* const test1Seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const test1Public = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// The 55 characters carry 275 bits: 34 bytes take 272, and the last 3 bits must be zero.
const std::string publicText = "wembix:25njqamcweflpvkl73j4szahhihoc4xt3ktcgjnpaingr5yhkenowjq";
// This encodes the seed, not the public key, so it shares no body with publicText.
const std::string secretText =
    "wembix-secret:tvq3dhpp7vngbouejl2jf3bmyrcetrljpmzgsglqhowaghfop5qbyqy";

const std::string notPublic = "That is not a public key. It should start with wembix:";
const std::string notSecret = "That is not a secret key. It should start with wembix-secret:";
// Wrong length and foreign characters share one sentence, since both are found before the checksum
// can be worked out.
const std::string publicLength =
    "That public key is the wrong length or has characters that don't belong.";
const std::string secretLength =
    "That secret key is the wrong length or has characters that don't belong.";
const std::string publicTypo = "That public key has a typo in it: the checksum doesn't match.";
const std::string secretTypo = "That secret key has a typo in it: the checksum doesn't match.";
const std::string invalidKey = "Not a valid public key.";

// The sentence of the `badKey` error that `f` throws, or "" when it does not throw.
std::string refusal(const std::function<void()>& f) {
    // An error with another code is not what these tests expect, so the code is fixed here and
    // callers compare only sentences.
    return test::refusalOf(f, DiskError::badKey);
}

// Goes through PublicKey::fromText, so the sentence tested is the one a user of that class gets.
std::string publicRefusal(const std::string& text) {
    return refusal([&] { PublicKey::fromText(text); });
}

TEST(KeyText, GoldenTextsOfRfc8032Test1) {
    EXPECT_EQ(KeyText::format("wembix:", test::fromHex(test1Public)), publicText);
    EXPECT_EQ(KeyText::format("wembix-secret:", test::fromHex(test1Seed)), secretText);
    EXPECT_EQ(hex(KeyText::parse("wembix:", publicText, "public key")), test1Public);
    // The prefix is hashed too: the same bytes under the other prefix have another checksum.
    EXPECT_NE(KeyText::checksum("wembix:", test::fromHex(test1Seed)),
              KeyText::checksum("wembix-secret:", test::fromHex(test1Seed)));
}

TEST(KeyText, ReadsCapitalsAndWhiteSpaceAround) {
    std::string upper = publicText;
    // The cast to unsigned char matters because toupper is undefined for negative char values. The
    // prefix is raised as well, so WEMBIX: must be accepted.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* const around[] = {" ",
                                  "\t",
                                  "\r\n",
                                  "\n\n",
                                  "\xc2\xa0" /* no-break space */,
                                  "\xe3\x80\x80" /* ideographic space */,
                                  "\xe2\x80\xa8" /* line separator */,
                                  "\xc2\x85" /* next line */};
    // The last four entries are UTF-8 sequences of two or three bytes, so trimming has to
    // recognise whole characters, not single bytes.
    for (const char* ws : around) {
        EXPECT_EQ(hex(KeyText::parse("wembix:", ws + publicText + ws, "public key")), test1Public);
        EXPECT_EQ(hex(KeyText::parse("wembix:", ws + upper + ws, "public key")), test1Public);
    }
    // Mixed case inside the body too.
    std::string mixed = publicText;
    // Position 10 is the fourth character of the body, a letter j; positions 7 and 8 are digits,
    // which toupper would leave unchanged.
    mixed[10] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[10])));
    EXPECT_EQ(hex(KeyText::parse("wembix:", mixed, "public key")), test1Public);
}

TEST(KeyText, RefusalsInOrder) {
    // The prefix wembix: is 7 characters long, leaving the 55 of the body.
    const std::string body = publicText.substr(7);
    // The cases run in the order of the checks. The hyphen replaces a character, so the length
    // stays 55 and only the alphabet can refuse it. The body ends in q, value 16 (10000 in
    // binary): r is 17 and sets one of the three spare bits, giving the length sentence, while a
    // is 0, keeps them clear and gets as far as the checksum.
    struct Case {
        const char* name;
        std::string text;
        std::string sentence;
    } cases[] = {
        {"empty", "", notPublic},
        {"only white space", " \n ", notPublic},
        {"no prefix", body, notPublic},
        {"a secret text", secretText, notPublic},
        {"prefix without colon", "wembix" + body, notPublic},
        {"prefix alone", "wembix:", publicLength},
        {"space inside", "wembix:" + body.substr(0, 20) + " " + body.substr(20), publicLength},
        {"line break inside", "wembix:" + body.substr(0, 20) + "\n" + body.substr(20),
         publicLength},
        {"no-break space inside", "wembix:" + body.substr(0, 20) + "\xc2\xa0" + body.substr(20),
         publicLength},
        {"hyphen inside", "wembix:" + body.substr(0, 20) + "-" + body.substr(21), publicLength},
        {"digit 0", "wembix:0" + body.substr(1), publicLength},
        {"digit 1", "wembix:1" + body.substr(1), publicLength},
        {"digit 8", "wembix:8" + body.substr(1), publicLength},
        {"digit 9", "wembix:9" + body.substr(1), publicLength},
        {"padding", "wembix:" + body + "=", publicLength},
        {"54 characters", "wembix:" + body.substr(0, 54), publicLength},
        {"56 characters", "wembix:" + body + "a", publicLength},
        {"last character with trailing bits", "wembix:" + body.substr(0, 54) + "r", publicLength},
        {"last character changed within a, i, q, y", "wembix:" + body.substr(0, 54) + "a",
         publicTypo},
        {"one character changed", "wembix:" + std::string("a") + body.substr(1), publicTypo},
    };
    for (const Case& c : cases) EXPECT_EQ(publicRefusal(c.text), c.sentence) << c.name;

    // A valid public text is still refused here on its prefix alone.
    EXPECT_EQ(refusal([] { KeyPair::fromSecretText(publicText); }), notSecret);
    // 68 characters leave 54 after the 14-character prefix, one too few.
    EXPECT_EQ(refusal([] { KeyPair::fromSecretText(secretText.substr(0, 68)); }), secretLength);
    // Dropping 15 characters removes the prefix and the first body character, t, which becomes a;
    // the length is right, so only the checksum can object.
    EXPECT_EQ(refusal([] { KeyPair::fromSecretText("wembix-secret:a" + secretText.substr(15)); }),
              secretTypo);
}

TEST(KeyText, EveryOneCharacterChangeIsCaught) {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    int typos = 0;
    // Starts after the prefix, where a change would give a different sentence.
    for (std::size_t i = 7; i < publicText.size(); ++i) {
        for (char c : alphabet) {
            // Putting the same character back would leave the key valid.
            if (c == publicText[i]) continue;
            std::string text = publicText;
            text[i] = c;
            const std::string sentence = publicRefusal(text);
            // The last character carries three zero bits; most changes there break them.
            if (i + 1 == publicText.size() && sentence == publicLength) continue;
            EXPECT_EQ(sentence, publicTypo) << "position " << i << " as " << c;
            ++typos;
        }
    }
    // The first 54 positions give 54 * 31 = 1674 typos. The last adds a, i and y, the other values
    // with three zero bits, for 1677 in all, so the count must pass 1674 to show that the last
    // position reached the checksum too.
    EXPECT_GT(typos, 54 * 31);
}

} // namespace
} // namespace vantrelle
