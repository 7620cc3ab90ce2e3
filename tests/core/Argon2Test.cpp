/*
 * Checks Argon2id and its building blocks against fixed expected values, against libsodium (and
 * libargon2 where the build has it), and against itself, one kernel or memory state compared with
 * another. Tests that name a kernel loop over supportedKernels and give every kernel the same
 * input, so a difference points to that kernel. Random input comes from generators with fixed
 * seeds, so a failing round comes back on the next run. The last test checks that parameters out
 * of range end the process.
 */
#include "core/Argon2.h"
#include "core/Argon2Block.h"
#include "core/Blake2b.h"
#include "core/Format.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sodium.h>
#include <vector>
#ifdef VANTRELLE_HAVE_LIBARGON2
#include <argon2.h>
#endif

namespace vantrelle {
namespace {

// Asks Argon2::supported before listing a kernel, so that the loops below don't run instructions
// this processor may lack.
std::vector<Argon2::Kernel> supportedKernels() {
    std::vector<Argon2::Kernel> kernels;
    for (auto k : {Argon2::Kernel::scalar, Argon2::Kernel::ssse3, Argon2::Kernel::avx2})
        if (Argon2::supported(k)) kernels.push_back(k);
    return kernels;
}

Bytes filled(std::size_t n, std::uint8_t value) {
    return Bytes(n, value);
}

// Takes one draw per byte and keeps its low 8 bits. The generator is passed by reference and moves
// on, so adding or reordering calls changes all the input drawn after them.
Bytes randomBytes(std::mt19937_64& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// libsodium's Argon2id: one lane, a 16-byte salt, at least 16 bytes of output.
Bytes sodiumArgon2id(ByteView password, ByteView salt, std::int64_t memoryKiB, std::int64_t passes,
                     std::size_t outputLength) {
    // sodium_init returns 1 when it has already run, which is the case from the second call on;
    // only a negative result is a failure.
    EXPECT_EQ(sodium_init() < 0, false);
    Bytes out(outputLength);
    EXPECT_EQ(salt.size(), std::size_t(crypto_pwhash_SALTBYTES));
    // libsodium counts memory in bytes, hence the factor 1024, and takes the passes as its
    // operations limit.
    EXPECT_EQ(crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(password.data()),
                            password.size(), salt.data(), std::uint64_t(passes),
                            std::size_t(memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    return out;
}

TEST(Argon2, VariableHashMatchesItsDefinitionOverHashlib) {
    // Expected values from python3's hashlib.blake2b chained as H' prescribes: 64 bytes is a
    // single call, 65 is 32 bytes of V1 then 33 of V2, 1024 ends on a 64-byte call.
    struct Case {
        std::int64_t length;
        const char* expected;
    };
    const Case cases[] = {
        {64, "8ccc366c5b0d1279748fdcd59bed0806dcb03b788045cf9573826a5d686afa81783213b508a4cf3b2a5"
             "59fb0ff7f825aae103e25b21820634ca2dd165259c3a8"},
        {65, "c8d4e3bb5936db3030a906384de55273af52f82bf702b84a14216d6929e752025332da328fa7321bf15"
             "0d6905d22b108909b96007558b6303dc2b416bf7545d53b"},
    };
    const ByteView input = bytesOf("Argon2 variable-length hash");
    for (const Case& c : cases) EXPECT_EQ(hex(Argon2::variableHash(input, c.length)), c.expected);

    // 1024 bytes are 30 links of 32 bytes and a last one of 64 (30 * 32 + 64). The first 32 bytes
    // therefore show V1, and the last 32 depend on the whole chain before them.
    const Bytes long1024 = Argon2::variableHash(input, 1024);
    ASSERT_EQ(long1024.size(), 1024u);
    EXPECT_EQ(hex(ByteView(long1024).first(32)),
              "b536023eee9e3c8ef613792977344d835292fff6a02129e0e4cec646a1dd8975");
    EXPECT_EQ(hex(ByteView(long1024).last(32)),
              "c14a6f749adcb99e821432dc9b882992809256a28255fe99b9ca137ec896eeb2");
}

TEST(Argon2, MatchesTheRfcVectors) {
    // RFC 9106 section 5.3: 32 KiB, 3 passes, 4 lanes, with secret and associated data; on
    // every kernel.
    const Bytes password = filled(32, 0x01), salt = filled(16, 0x02), secret = filled(8, 0x03),
                ad = filled(12, 0x04);
    for (Argon2::Kernel kernel : supportedKernels()) {
        Argon2::Memory memory(32, 4, kernel);
        EXPECT_EQ(hex(Argon2::id(memory, password, salt, 3, 32, secret, ad)),
                  "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659")
            << "kernel " << static_cast<int>(kernel);
    }
    // The overload without a Memory takes KiB, passes, lanes and then output bytes, so the first
    // 32 here is memory and the last one is the tag's length.
    EXPECT_EQ(hex(Argon2::id(password, salt, 32, 3, 4, 32, secret, ad)),
              "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
    // The reference command line's t=2 vector: 64 MiB, one lane, a second pass over it.
    EXPECT_EQ(hex(Argon2::id(bytesOf("password"), bytesOf("somesalt"), 65536, 2, 1, 32)),
              "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
}

// The SIMD functions are named only in x86-64 builds; elsewhere every kernel value falls through
// to the scalar function.
Argon2::CompressFunction compressFunction(Argon2::Kernel kernel) {
#if defined(__x86_64__)
    if (kernel == Argon2::Kernel::ssse3) return Argon2::compressSsse3;
    if (kernel == Argon2::Kernel::avx2) return Argon2::compressAvx2;
#endif
    return Argon2::compressScalar;
}

TEST(Argon2, EveryKernelCompressesLikeTheScalarOne) {
    // Each kernel also reports the result's final first word, which picks the next
    // reference block, to its early listener.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 20; ++round) {
        Argon2::Block x, y, start;
        for (int i = 0; i < Argon2::blockWords; ++i) {
            x.v[i] = rng();
            y.v[i] = rng();
            start.v[i] = rng();
        }
        // The target starts out random, so both modes are told apart: without xorInto its old
        // words must vanish, with it they must be mixed into the result.
        for (bool xorInto : {false, true}) {
            Argon2::Block expected = start;
            Argon2::compressScalar(x, y, expected, xorInto);
            for (Argon2::Kernel kernel : supportedKernels()) {
                Argon2::Block got = start;
                std::uint64_t heard = 0;
                // A lambda without captures becomes a plain function pointer, so the place to
                // store the word travels as the context pointer.
                const Argon2::NextReference listener{
                    [](void* c, std::uint64_t word) { *static_cast<std::uint64_t*>(c) = word; },
                    &heard};
                compressFunction(kernel)(x, y, got, xorInto, &listener);
                EXPECT_EQ(0, std::memcmp(got.v, expected.v, sizeof got.v))
                    << "kernel " << static_cast<int>(kernel) << " xor " << xorInto;
                // With xorInto the listener must hear the word after the old contents are mixed
                // in, since expected holds the finished block.
                EXPECT_EQ(heard, expected.v[0]) << "kernel " << static_cast<int>(kernel);
            }
        }
    }
}

TEST(Argon2, AgreesWithLibsodiumOnRandomOneLaneParametersOnEveryKernel) {
    std::mt19937_64 rng(2024);
    // m = 37 rounds down to 36 blocks (segments of 9) while H0 still carries 37.
    std::vector<std::pair<std::int64_t, std::int64_t>> shapes{{37, 1}, {8, 1}, {9, 2}};
    // Memory of 8 to 307 KiB and 1 to 3 passes; 8 KiB is the least that one lane allows.
    for (int i = 0; i < 12; ++i)
        shapes.emplace_back(8 + std::int64_t(rng() % 300), 1 + std::int64_t(rng() % 3));
    for (auto [memoryKiB, passes] : shapes) {
        const Bytes password = randomBytes(rng, rng() % 200);
        const Bytes salt = randomBytes(rng, 16);
        // 16 to 64 bytes: libsodium gives no fewer than 16, and up to 64 the tag is a single
        // BLAKE2b call.
        const std::size_t length = 16 + rng() % 49;
        const Bytes expected = sodiumArgon2id(password, salt, memoryKiB, passes, length);
        for (Argon2::Kernel kernel : supportedKernels()) {
            Argon2::Memory memory(memoryKiB, 1, kernel);
            EXPECT_EQ(Argon2::id(memory, password, salt, passes, std::int64_t(length)), expected)
                << "m=" << memoryKiB << " t=" << passes << " kernel " << static_cast<int>(kernel);
        }
    }
}

// 32768 KiB is 32 MiB, filled in one pass. The stamp salt must be 16 bytes long for libsodium to
// take it, which sodiumArgon2id checks. The second round runs in memory the first has used.
TEST(Argon2, AgreesWithLibsodiumAtStampParameters) {
    std::mt19937_64 rng(176);
    Argon2::Memory memory(32768, 1);
    for (int i = 0; i < 2; ++i) {
        const Bytes password = randomBytes(rng, 176);
        const ByteView salt = bytesOf(Format::stampSalt);
        EXPECT_EQ(Argon2::id(memory, password, salt, 1, 32),
                  sodiumArgon2id(password, salt, 32768, 1, 32));
    }
}

#ifdef VANTRELLE_HAVE_LIBARGON2
TEST(Argon2, AgreesWithLibargon2OnSeveralLanes) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 8; ++i) {
        const std::int64_t lanes = 2 + std::int64_t(rng() % 4);
        // At least 8 KiB per lane, as Argon2 demands. With 3 lanes this gives 24 to 223 KiB, so
        // many sizes are not a multiple of 4 * lanes and test the rounding down too.
        const std::int64_t memoryKiB = 8 * lanes + std::int64_t(rng() % 200);
        const std::int64_t passes = 1 + std::int64_t(rng() % 3);
        const Bytes password = randomBytes(rng, rng() % 64);
        // 8 to 31 bytes, as libargon2 refuses a salt shorter than 8.
        const Bytes salt = randomBytes(rng, 8 + rng() % 24);
        Bytes expected(32);
        ASSERT_EQ(argon2id_hash_raw(std::uint32_t(passes), std::uint32_t(memoryKiB),
                                    std::uint32_t(lanes), password.data(), password.size(),
                                    salt.data(), salt.size(), expected.data(), expected.size()),
                  ARGON2_OK);
        EXPECT_EQ(Argon2::id(password, salt, memoryKiB, passes, lanes, 32), expected)
            << "m=" << memoryKiB << " t=" << passes << " p=" << lanes;
    }
}
#endif

TEST(Argon2, ReusedMemoryGivesTheSameTagAsFreshMemory) {
    // The first hash leaves three passes of other data behind; the second must not see it.
    const Bytes a = filled(176, 0xA5), b = filled(176, 0x5A);
    for (Argon2::Kernel kernel : supportedKernels()) {
        Argon2::Memory memory(64, 2, kernel);
        // The tag is dropped; the call is there for what it leaves in the memory.
        Argon2::id(memory, a, bytesOf("saltsalt"), 3, 32);
        EXPECT_EQ(Argon2::id(memory, b, bytesOf("saltsalt"), 1, 32),
                  Argon2::id(b, bytesOf("saltsalt"), 64, 1, 2, 32));
    }
}

// Neither reference library accepts an empty salt, so this checks only the tag's length and that a
// one-byte salt changes it.
TEST(Argon2, AcceptsAnEmptySalt) {
    const Bytes tag = Argon2::id(bytesOf("password"), {}, 8, 1, 1, 32);
    EXPECT_EQ(tag.size(), 32u);
    EXPECT_NE(tag, Argon2::id(bytesOf("password"), bytesOf("x"), 8, 1, 1, 32));
}

// EXPECT_DEATH runs each statement in a child process, so the test goes on after it. An empty
// pattern accepts any message; the others are regular expressions, which is why the asterisk is
// escaped.
TEST(Argon2DeathTest, ParametersOutsideTheAcceptedRangeStopTheProgram) {
    EXPECT_DEATH(Blake2b::hash({}, 0), "");
    EXPECT_DEATH(Blake2b::hash({}, 65), "");
    EXPECT_DEATH(Argon2::variableHash({}, 0), "");
    // Two lanes need 8 * 2 = 16 KiB, so 15 is the largest value refused.
    EXPECT_DEATH(Argon2::id({}, {}, 15, 1, 2, 32), "memoryKiB >= 8 \\* lanes");
    EXPECT_DEATH(Argon2::id({}, {}, 8, 0, 1, 32), "passes >= 1");
    EXPECT_DEATH(Argon2::id({}, {}, 8, 1, 0, 32), "lanes >= 1");
    EXPECT_DEATH(Argon2::id({}, {}, 8, 1, 1, 3), "outputLength >= 4");
    // One more than 32 bits can hold, the width Argon2 gives the memory size. The shift is done in
    // 64 bits because it would overflow an int.
    EXPECT_DEATH(Argon2::id({}, {}, std::int64_t(1) << 32, 1, 1, 32), "");
}

} // namespace
} // namespace vantrelle
