/*
 * Checks decompression against streams from another implementation, streams broken by hand and the
 * output of compress itself. The fixture runs a Python script once and the tests read its files in
 * pairs, the stream and the bytes it stands for. Besides correct output, the tests pin down the
 * outcomes: done, tooLarge when the limit is passed, and failed for damaged or shortened input.
 * The last test reads through an Inflater step by step and uses consumed() to rebuild the output
 * from part of the stream.
 */
#include "platform/deflate/Deflate.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vantrelle::deflate {
namespace {

using test::readFile;

// Streams made by python3's zlib, each with the bytes it decodes to.
class PythonStreams : public ::testing::Test {
  protected:
    // The directory comes first because its path is the script's argument. It is made once for the
    // whole suite, so the tests must leave the files unchanged.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        ASSERT_EQ(test::runProgram({"python3", test::testSource("platform/deflate/make_streams.py"),
                                    dir_->path()}),
                  0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static Bytes stream(const std::string& name) { return readFile(*dir_ / (name + ".deflate")); }
    static Bytes plain(const std::string& name) { return readFile(*dir_ / (name + ".raw")); }

    // Static because each test gets a fixture object of its own, while the streams are shared.
    static inline test::TempDir* dir_ = nullptr;
};

TEST_F(PythonStreams, DecodeToWhatPythonCompressed) {
    for (const char* name : {"text-level6", "text-level9", "text-stored", "noise", "empty"}) {
        SCOPED_TRACE(name);
        const Result r = decompress(stream(name), noLimit);
        ASSERT_EQ(r.outcome, Outcome::done);
        EXPECT_EQ(r.output, plain(name));
    }
}

TEST_F(PythonStreams, OutputOfExactlyTheLimitIsAllowedAndOneByteLessIsNot) {
    for (const char* name : {"text-level6", "text-stored", "empty"}) {
        SCOPED_TRACE(name);
        const Bytes s = stream(name);
        const std::size_t size = plain(name).size();
        EXPECT_EQ(decompress(s, size).outcome, Outcome::done);
        // The empty stream has no smaller limit to try: 0 - 1 would wrap round to the largest
        // size.
        if (size > 0) {
            const Result over = decompress(s, size - 1);
            EXPECT_EQ(over.outcome, Outcome::tooLarge);
            EXPECT_TRUE(over.output.empty());
        }
    }
    // The limit is met inside the first 64 KiB step as well as across steps.
    EXPECT_EQ(decompress(stream("text-level6"), 1000).outcome, Outcome::tooLarge);
}

TEST_F(PythonStreams, BytesAfterTheEndOfTheStreamAreIgnored) {
    Bytes s = stream("text-level9");
    const Bytes trailing{'t', 'r', 'a', 'i', 'l', 0xFF, 0x00, 0x13};
    s.insert(s.end(), trailing.begin(), trailing.end());
    const Result r = decompress(s, noLimit);
    ASSERT_EQ(r.outcome, Outcome::done);
    EXPECT_EQ(r.output, plain("text-level9"));
}

TEST_F(PythonStreams, StreamsThatEndEarlyFailInsteadOfSpinning) {
    for (const char* name : {"text-level6", "text-stored", "noise"}) {
        const Bytes s = stream(name);
        // A cut to 0 must fail as well, since even empty output needs a final block to say so.
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, s.size() / 2, s.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(cut));
            const Result r = decompress(ByteView(s).first(cut), noLimit);
            EXPECT_EQ(r.outcome, Outcome::failed);
            EXPECT_TRUE(r.output.empty());
        }
    }
}

TEST(Deflate, DamagedStreamsFail) {
    struct Case {
        const char* what;
        Bytes input;
    };
    // Bits are read from the lowest up. 0x07 is 111: last block, type 3. The stored block gives
    // length 5, whose complement would be 0xFFFA, not 0. The third asks for a copy of 3 bytes from
    // 1 byte back when nothing has been written yet.
    const Case cases[] = {
        {"reserved block type 3", {0x07, 0x00}},
        {"stored block whose length and its complement disagree", {0x01, 0x05, 0x00, 0x00, 0x00}},
        {"distance before the start of the output", {0x03, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decompress(c.input, noLimit).outcome, Outcome::failed);
    }
}

TEST(Deflate, CompressThenDecompressGivesTheInputBackAcrossOutputSteps) {
    std::mt19937 rng(7);
    // 65536 is the output step, so it is tried with one byte less and one more. Random bytes
    // hardly shrink, which makes the packed side cross steps too.
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300000u}) {
        SCOPED_TRACE(size);
        Bytes input(size);
        for (auto& b : input) b = static_cast<std::uint8_t>(rng());
        const Result packed = compress(input);
        ASSERT_EQ(packed.outcome, Outcome::done);
        const Result unpacked = decompress(packed.output, size);
        ASSERT_EQ(unpacked.outcome, Outcome::done);
        EXPECT_EQ(unpacked.output, input);
    }
}

// The input an inflater has taken so far makes, inflated again on its own, every byte read so
// far: a reader may keep just that much of a stream to make a part of it again later.
TEST(Deflate, TheInputTakenSoFarMakesTheOutputReadSoFar) {
    std::mt19937 rng(11);
    // Eight stretches of 50000 bytes: the even ones repeat their own number, the odd ones are
    // noise.
    Bytes input(400000);
    // Runs of one byte, which inflate from few input bytes, between stretches of noise.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = (i / 50000) % 2 ? static_cast<std::uint8_t>(rng()) : std::uint8_t(i / 50000);
    const Result packed = compress(input);
    ASSERT_EQ(packed.outcome, Outcome::done);
    Inflater inflater(packed.output, noLimit);
    EXPECT_EQ(inflater.consumed(), 0u);
    std::size_t read = 0;
    // The steps add up to 319104 of the 400000 bytes, so finish() still has a part of the stream
    // to go through.
    for (std::size_t step : {1u, 100u, 49000u, 70000u, 3u, 200000u}) {
        SCOPED_TRACE(read);
        Bytes part(step);
        ASSERT_EQ(inflater.read(part), step);
        read += step;
        const std::size_t taken = inflater.consumed();
        ASSERT_LE(taken, packed.output.size());
        // Starts afresh with just the bytes taken so far; a consumed() that reported too little
        // would leave this read short.
        Inflater again(ByteView(packed.output).first(taken), noLimit);
        Bytes remade(read);
        EXPECT_EQ(again.read(remade), read);
        EXPECT_TRUE(std::equal(remade.begin(), remade.end(), input.begin()));
    }
    EXPECT_EQ(inflater.finish(), Outcome::done);
    EXPECT_EQ(inflater.consumed(), packed.output.size());
}

} // namespace
} // namespace vantrelle::deflate
