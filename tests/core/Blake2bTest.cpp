/*
 * Compares the output of Blake2b::hash, written out by hex, with digests fixed in the source. One
 * test takes the empty input and "abc" at 64 bytes; the other walks a table whose rows give a
 * message length, an output length and the digest. The table holds no messages: message() rebuilds
 * them from the length, so its formula and the stored digests belong together, and changing the
 * formula would invalidate every row with a non-zero length.
 */
#include "core/Blake2b.h"

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

// Byte i of a test message is (7i + 3) mod 256.
Bytes message(std::size_t length) {
    Bytes m(length);
    // The cast keeps the low eight bits, which is the mod 256: byte 36 is 255, and byte 37 is 262
    // - 256 = 6. Because 7 is odd the pattern repeats only after 256 bytes, so byte 256 is 3 like
    // byte 0. A shorter message is a prefix of a longer one.
    for (std::size_t i = 0; i < length; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return m;
}

TEST(Blake2b, MatchesTheRfcExamples) {
    // The braces make an empty message. BLAKE2b still compresses one block of zeros for it, marked
    // as final, so this covers the path on which no input byte arrives.
    EXPECT_EQ(hex(Blake2b::hash({}, 64)),
              "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
              "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
    EXPECT_EQ(hex(Blake2b::hash(bytesOf("abc"), 64)),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// Lengths around the 128-byte block edge (a single final full block, a full block and a
// one-byte final block, ...) with every kind of output length. Expected digests from
// python3's hashlib.blake2b.
TEST(Blake2b, MatchesHashlibAroundBlockEdges) {
    struct Case {
        // A full block cannot be treated as ordinary until more input is known to follow. At 128
        // the one block must be held back and compressed as the final one; at 129 it is an
        // ordinary block and a single byte is left for the final one.
        std::size_t length;
        std::size_t outputLength;
        // Two lowercase hex digits per output byte, so a row with output length 1 has 2 digits and
        // one with 63 has 126.
        const char* digest;
    };
    // Eight lengths times six output lengths make 48 rows. The output length is mixed into the
    // initial state, so a short digest is not the front of a longer one: for no input, 1 byte
    // gives 2e while 64 bytes begin with 78. Outputs of 1, 4 and 63 bytes end inside a 64-bit
    // state word, the others on a word's edge.
    const Case cases[] = {
        {0, 1, "2e"},
        {0, 4, "1271cf25"},
        {0, 16, "cae66941d9efbd404e4d88758ea67670"},
        {0, 32, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {0, 63,
         "4ded8c5fc8b12f3273f877ca585a44ad6503249a2b345d6d9c0e67d85bcb700db4178c0303e93b8f4ad758b8e"
         "2c9fd8b3d0c28e585f1928334bb77d36782e8"},
        {0, 64,
         "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee5853138964449"
         "34eb04b903a685b1448b755d56f701afe9be2ce"},
        {1, 1, "02"},
        {1, 4, "3f13155d"},
        {1, 16, "71b186b851e866e71be237342976049a"},
        {1, 32, "e88bd757ad5b9bedf372d8d3f0cf6c962a469db61a265f6418e1ffed86da29ec"},
        {1, 63,
         "3d92d0dee6a243926b99f0ee827035269b7bf997a47fd7cdbc646c2ece2d395f077f794887115259a6f35d42c"
         "7833c46e017833d92bca8394be88d66395ed1"},
        {1, 64,
         "4fe4da61bcc756071b226843361d74944c72245d23e8245ea678c13fdcd7fe2ae529cf999ad99cc24f7a73416"
         "a18ba53e76c0afef83b16a568b12fbfc1a2674d"},
        {127, 1, "ef"},
        {127, 4, "68c18574"},
        {127, 16, "e00ab0ead4d729de8fbe7745d642e416"},
        {127, 32, "c9ae3859964b35f04c54b36d33cf299d7290ee621005d28e51598a943560aaaa"},
        {127, 63,
         "a6d7d1042cb89920aa7a7f8a9f56b8d7f8c725171ff1f784c26b721ef40420033bc6d58f5d7797341a09b2ebc"
         "667ffb0288ee9ee8c57839b7f8a8b5c821641"},
        {127, 64,
         "71546bbf9110ad184cc60f2eb120fcfd9b4dbbca7a7f1270045b8a23a6a4f4330f65c1f030dd2f5fabc6c5761"
         "7242c37cf427bd90407fac5b9deffd3ae888c39"},
        {128, 1, "f1"},
        {128, 4, "ac990d8e"},
        {128, 16, "8e0cf9bb1b36fa6c42aa6490f719b575"},
        {128, 32, "f0501d06597880592bc49234eef100ec1ff349058d0e9d9b753504e24af86dd6"},
        {128, 63,
         "bb965ab730b623b4f75ffc8edf7f3e59126aceb4bbba3666b0b5f67b0769b912d52a101f1ede7c4c44ef2a020"
         "a12862b050d6418f01444f34e42542ce56456"},
        {128, 64,
         "2d9e329f42afa3601d646692b81c13e87fcaff5bf15972e9813d7373cb6d181f9599f4d513d4af4fd6ebd3749"
         "7aceb29aba5ee23ed764d8510b552bd088814fb"},
        {129, 1, "16"},
        {129, 4, "a9eaab1d"},
        {129, 16, "6cefde50e4008690e61cf8225d101256"},
        {129, 32, "a34a4e1e03c541dfbf3099c4b6c143c022ced65c28bd7e8a10e0a098461aecf0"},
        {129, 63,
         "8b14136911823050e6ed48f213d59b55f0a27ed4bdd705a7cdc3f377c65992af00f26cc310cd3175c32c5c283"
         "9c3a7a99250258cedbcd7b0edf9faf4cc152d"},
        {129, 64,
         "47889df9eb4d717afc5019df5c6a83df00a0b8677395e078cd5778ace0f338a618e68b7d9afb065d9e6a01ccd"
         "31d109447e7fae771c3ee3e105709194122ba2b"},
        {255, 1, "50"},
        {255, 4, "309e321c"},
        {255, 16, "b1bce9f0dc0bec101cd5e09b7961937c"},
        {255, 32, "f2d64a40e9412a3414161ff6250075225418fd7c271c1123e162e1bca0de9f93"},
        {255, 63,
         "b9aeff0eecb168635e0e35bf74cbaf40a0f99a59fad7a0ce6bc61104cf47524273b25759125c5280d5372df3c"
         "f7d65ed67cbc61c62af65c7d24893f474954a"},
        {255, 64,
         "1a5199ac66a00e8a87ad1c7fbad30b33137dd8312bf6d98602dacf8f40ea2cb623a7fbc63e5a6bfa434d337ae"
         "7da5ca1a52502a215a3fe0297a151be85d88789"},
        {256, 1, "f0"},
        {256, 4, "cdb2f8a6"},
        {256, 16, "ac60b0f8b3227af67328401630cd4dfa"},
        {256, 32, "d93ebb9c802f5630ab22516fd82b6c21bc8bd551d531349b715f046ed11ed871"},
        {256, 63,
         "9a858a341b4b85b5e5abd506810e9d6808376597626df3ff8102940423889c6aab7a36a23ea93d99c6bc77ef7"
         "4ae417f83a90d1cef8767c33b07a689789d48"},
        {256, 64,
         "91019c558584980249ca43eceed27e19f1c3c24161b93eed1eee2a6a774f60bf8a81b43750870bee1698feac9"
         "c5336ae4d5c842e7ead159bf3916387e8ded9ae"},
        {257, 1, "0c"},
        {257, 4, "2e6a5df6"},
        {257, 16, "7e5b16bfede2940cbed4da50b56da597"},
        {257, 32, "4ce481b24d387422d2bc2baa03d1afd55a1327939ff537c71eb9b38709268649"},
        {257, 63,
         "ca679316998031780b056470cc6c1b0130d63cffb0788e670b872cde8c118a01787d2eece26103631c0436265"
         "22890eaba191711d6bad56e2eddc688f6ab31"},
        {257, 64,
         "9f1975efca45e7b74b020975d4d2c22802906ed8bfefca51ac497bd23147fc8f303890d8e5471ab6caaa02362"
         "e831a9e8d3435279912ccd4842c7806b096c348"},
    };
    // An expectation, unlike an assertion, lets the loop go on after a mismatch, so one run shows
    // whether one length, one output size or the whole table is affected. The lengths streamed
    // into the message identify the row.
    for (const Case& c : cases)
        EXPECT_EQ(hex(Blake2b::hash(message(c.length), c.outputLength)), c.digest)
            << c.length << " bytes, " << c.outputLength << " out";
}

} // namespace
} // namespace vantrelle
