/*
 * Checks a binary property list reader and writer against each other, against Python's plistlib
 * and libplist, and against input that must be refused. Several tests write, read and compare the
 * one broad value from sample(), so a kind of value added there reaches the round trips, both
 * foreign readers and the truncation test at once. The refusal cases build their bytes by hand:
 * make() and deepArrays() fill the Plist builder, a case may override its trailer or offsets, and
 * bytes() lays out header, objects, offset table and trailer. Each of those cases must fail with
 * Error and the expected reason.
 */
#include "platform/plist/Plist.h"
#include "support/Tools.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace vantrelle::plist {
namespace {

Value str(const std::string& s) {
    return Value(s);
}
// Fixes the type at std::int64_t first, so that integer literals of different widths end up as the
// same kind of value.
Value num(std::int64_t v) {
    return Value(v);
}

// A value that touches every part of the writer: each type, extended counts (15 or more
// elements), negative and wide integers, text outside ASCII and outside the BMP, a data
// object long enough for wide offsets, and enough objects for two-byte references.
Value sample() {
    // The 300 numbers all differ, so even a writer that stores equal values once needs more than
    // 255 objects.
    Array many;
    for (int i = 0; i < 300; ++i) many.push_back(num(i * 1000));
    // 70000 is above 65535, so an object placed after this one has an offset that two bytes cannot
    // hold.
    Bytes big(70000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    Dictionary item{{"cx", Value(160.5)},
                    {"scale", Value(1.0)},
                    {"words", str("H\xC3\xA9llo w\xC3\xB6rld \xF0\x9F\x8E\x89 \xE6\x97\xA5")},
                    {"color", num(0xC0392B)}};
    // The key and the text of 15 characters are the shortest whose length no longer fits the
    // marker's low four bits, where 15 means that a count follows. The integers step over the
    // limits of one, two and four bytes and then take both ends of the 64-bit range; 5e-324 is the
    // smallest positive double.
    Dictionary root{
        {"labelHash", Value(Bytes(32, 0xAB))},
        {"base", Value(big)},
        {"empty data", Value(Bytes{})},
        {"empty text", str("")},
        {"fifteen chars!!", str("exactly 15 char")},
        {"true", Value(true)},
        {"false", Value(false)},
        {"ints",
         Value(Array{num(0), num(255), num(256), num(65535), num(65536), num(0xFFFFFFFF),
                     num(0x100000000), num(-1), num(std::numeric_limits<std::int64_t>::min()),
                     num(std::numeric_limits<std::int64_t>::max())})},
        {"reals", Value(Array{Value(0.0), Value(-2.5), Value(1e300), Value(5e-324)})},
        {"layers", Value(Array{Value(item), Value(Dictionary{}), Value(Array{})})},
        {"many", Value(many)},
    };
    return Value(root);
}

TEST(Plist, WritesAndReadsBackEveryKindOfValue) {
    const Value v = sample();
    const Bytes bytes = write(v);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    // The trailer is the last 32 bytes, and its byte 7 holds the reference width.
    EXPECT_EQ(bytes[bytes.size() - 32 + 7], 2) << "more than 255 objects need two-byte references";
    EXPECT_EQ(read(bytes), v);
    // Writing what was read must give identical bytes, which also catches a difference that
    // comparing values might not show.
    EXPECT_EQ(write(read(bytes)), bytes);
}

TEST(Plist, RealsAreAlwaysWrittenAsEightBytes) {
    // 0.5 fits a four-byte real exactly, so a writer that chose the width by value would shorten
    // it. Byte 8 is the first after the header and holds the marker: 2 for a real, 3 for 2^3
    // bytes.
    const Bytes bytes = write(Value(0.5));
    EXPECT_EQ(bytes[8], 0x23);
    EXPECT_EQ(*read(bytes).real(), 0.5);
}

TEST(Plist, SharedValuesAreWrittenOnce) {
    // 2^40 paths through a chain of 40 pairs: read and written back by sharing, never expanded.
    Bytes b{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x08};
    // Object i is an array whose two references both name object i - 1, down to object 0, the
    // single byte 0x08 at offset 8.
    for (int i = 1; i <= 40; ++i)
        b.insert(b.end(), {0xA2, std::uint8_t(i - 1), std::uint8_t(i - 1)});
    const std::size_t table = b.size();
    b.push_back(8);
    // Header and object 0 take nine bytes and each pair three, so object 40 lies at 9 + 3 * 39 =
    // 126 and one-byte offsets are enough.
    for (int i = 1; i <= 40; ++i) b.push_back(std::uint8_t(9 + 3 * (i - 1)));
    Bytes trailer(32, 0);
    // Both widths are 1, there are 41 objects, the root is number 40 and the table starts at 9 + 3
    // * 40 = 129. The 64-bit fields are big-endian, so a small value goes into the last byte of
    // each.
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 41;
    trailer[23] = 40;
    trailer[31] = static_cast<std::uint8_t>(table);
    b.insert(b.end(), trailer.begin(), trailer.end());
    const Value v = read(b);
    // The input is 129 + 41 + 32 = 202 bytes, so the limit leaves room for little more than one
    // copy of each object.
    EXPECT_LT(write(v).size(), 300u);
}

// ---- Other writers and readers ----

TEST(Plist, PythonReadsOurFilesAndWeReadItsOwn) {
    const test::TempDir dir;
    const Value v = sample();
    test::writeFile(dir / "ours.plist", write(v));
    // plistlib must take our file and its own binary form of what it read must read back
    // as the same value here: any field it misread would differ.
    const std::string script =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert d['reals'][1] == -2.5 and d['layers'][0]['color'] == 0xC0392B\n"
        "plistlib.dump(d, open(sys.argv[2], 'wb'), fmt=plistlib.FMT_BINARY)\n";
    // A failed assert in the script ends Python with a non-zero status. The test then stops here,
    // because only the script's last statement writes the second file.
    ASSERT_EQ(test::runProgram({"python3", "-c", script, dir / "ours.plist", dir / "theirs.plist"}),
              0);
    const Bytes theirs = test::readFile(dir / "theirs.plist");
    EXPECT_NE(theirs, write(v)) << "plistlib shares equal values; the files should differ";
    EXPECT_EQ(read(theirs), v);
}

TEST(Plist, LibplistReadsOurFilesAndWeReadItsOwn) {
    const Bytes ours = write(sample());
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(ours.data()),
                   static_cast<std::uint32_t>(ours.size()), &root);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(plist_get_node_type(root), PLIST_DICT);
    // The nodes reached through the getters still belong to root, so root alone is freed below.
    double cx = 0;
    plist_get_real_val(
        plist_dict_get_item(plist_array_get_item(plist_dict_get_item(root, "layers"), 0), "cx"),
        &cx);
    EXPECT_EQ(cx, 160.5);
    char* out = nullptr;
    std::uint32_t len = 0;
    plist_to_bin(root, &out, &len);
    ASSERT_NE(out, nullptr);
    // Copies the buffer before it is handed back to libplist on the next line.
    const Bytes theirs(out, out + len);
    plist_to_bin_free(out);
    plist_free(root);
    EXPECT_EQ(read(theirs), sample());
}

// ---- Hostile input ----

// Assembles a binary property list from object bodies whose references are one byte wide.
struct Plist {
    std::vector<Bytes> objects;
    std::uint64_t top = 0;
    // Trailer fields to force instead of the true ones.
    int offsetWidth = 1, refWidth = 1;
    // Optional, so that 0 can be forced, as the case with no objects does, and still differ from a
    // field left alone.
    std::optional<std::uint64_t> count, tableOffset;
    std::vector<std::uint64_t> offsets; // forced offsets, else where each object lies

    Bytes bytes() const {
        Bytes b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> at;
        for (const Bytes& o : objects) {
            at.push_back(b.size());
            b.insert(b.end(), o.begin(), o.end());
        }
        // Forced offsets replace the true ones as a whole, their number included:
        // overlappingData() gives two bodies but 201 offsets, and the count in the trailer follows
        // the offsets.
        if (!offsets.empty()) at = offsets;
        const std::uint64_t table = b.size();
        // Writes each offset big-endian in offsetWidth bytes: at width 4, 211 becomes 0, 0, 0,
        // 211. A width of 0 leaves the table empty.
        for (std::uint64_t off : at)
            for (int i = offsetWidth; i-- > 0;)
                b.push_back(static_cast<std::uint8_t>(off >> (8 * i)));
        Bytes t(32, 0);
        t[6] = static_cast<std::uint8_t>(offsetWidth);
        // Only the trailer takes refWidth; the object bodies keep the references they were given.
        t[7] = static_cast<std::uint8_t>(refWidth);
        auto put = [&](int pos, std::uint64_t v) {
            for (int i = 0; i < 8; ++i) t[pos + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
        };
        put(8, count.value_or(at.size()));
        put(16, top);
        put(24, tableOffset.value_or(table));
        b.insert(b.end(), t.begin(), t.end());
        return b;
    }
};

// The first body becomes the root, as top stays 0, and references inside the bodies are indices
// into this list.
Plist make(std::vector<Bytes> objects) {
    Plist p;
    p.objects = std::move(objects);
    return p;
}

// The innermost value counts as a level: 3 gives object 0 holding 1, object 1 holding 2, and
// object 2, which is 0x08. References are one byte wide, so 256 levels are the most this can
// build.
Plist deepArrays(int levels) {
    Plist p;
    for (int i = 0; i < levels - 1; ++i) p.objects.push_back({0xA1, std::uint8_t(i + 1)});
    p.objects.push_back({0x08});
    return p;
}

// 200 data objects, each starting inside the one before and running to the same end: read
// one by one they would copy the square of the input.
Bytes overlappingData() {
    const int n = 200, segment = 1000;
    Bytes body;
    for (int k = 0; k < n; ++k) {
        // Object k starts at k * 1000 in the body. Marker and count take 6 bytes and the length
        // reaches the body's end: 199994 for the first object, 994 for the last. Together they
        // claim about 20 MB from a body of 200 kB.
        const std::uint32_t len = std::uint32_t((n - k) * segment - 6);
        body.insert(body.end(), {0x4F, 0x12, std::uint8_t(len >> 24), std::uint8_t(len >> 16),
                                 std::uint8_t(len >> 8), std::uint8_t(len)});
        body.insert(body.end(), segment - 6, 0x5A);
    }
    Plist p;
    Bytes top{0xAF, 0x10, std::uint8_t(n)};
    for (int k = 1; k <= n; ++k) top.push_back(std::uint8_t(k));
    p.objects = {top, body};
    p.offsets.push_back(8);
    // The array takes 203 bytes, so data object k starts at 211 + k * 1000. The last one, at
    // 199211, is out of reach for two-byte offsets, hence the width of 4.
    for (int k = 0; k < n; ++k) p.offsets.push_back(8 + top.size() + std::uint64_t(k) * segment);
    p.offsetWidth = 4;
    return p.bytes();
}

TEST(Plist, RefusesMalformedAndHostileInput) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // Takes the builder by value, so a change works on a copy and the shared one stays valid for
    // the next case.
    const auto with = [](Plist p, auto change) {
        change(p);
        return p.bytes();
    };
    // Its only object lies at offset 8 and takes one byte, so the table starts at 9; the forced
    // offsets below build on these numbers.
    const Plist one = make({{0x09}});
    // A two-level chain read first at depth 1, then referenced again from 63 levels down.
    Plist reuse = deepArrays(63);
    // Object 62 ended the chain and now leads on to 63 and 64. The root lists 63 first, where it
    // is shallow, then 1, whose chain reaches 63 again and puts 64 on the 65th level. A reader
    // that reuses finished objects must still count their depth at the new place.
    reuse.objects.back() = {0xA1, 63};
    reuse.objects.push_back({0xA1, 64});
    reuse.objects.push_back({0x08});
    reuse.objects[0] = {0xA2, 63, 1};
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"not a plist", Bytes(40, 'x'), "not a binary property list"},
        {"offset width 0", with(one, [](Plist& p) { p.offsetWidth = 0; }),
         "impossible integer width"},
        {"reference width 9", with(one, [](Plist& p) { p.refWidth = 9; }),
         "impossible integer width"},
        {"no objects", with(one, [](Plist& p) { p.count = 0; }), "root object does not exist"},
        {"root past the table", with(one, [](Plist& p) { p.top = 1; }),
         "root object does not exist"},
        {"huge object count", with(one, [](Plist& p) { p.count = std::uint64_t{1} << 62; }),
         "offset table lies outside"},
        {"table before the header ends", with(one, [](Plist& p) { p.tableOffset = 3; }),
         "offset table lies outside"},
        {"table past the trailer", with(one, [](Plist& p) { p.tableOffset = 1000; }),
         "offset table lies outside"},
        {"object inside the header", with(one, [](Plist& p) { p.offsets = {2}; }),
         "outside its data"},
        {"object at the table", with(one, [](Plist& p) { p.offsets = {9}; }), "outside its data"},
        {"reference to a missing object", make({{0xA1, 7}}).bytes(), "does not exist"},
        {"array holding itself", make({{0xA1, 0}}).bytes(), "contains itself"},
        {"cycle through a dictionary", make({{0xD1, 1, 2}, {0x51, 'k'}, {0xA1, 0}}).bytes(),
         "contains itself"},
        {"two table entries for one array that holds itself",
         with(make({{0xA1, 1}}),
              [](Plist& p) {
                  // Objects 0 and 1 are both the array at offset 8, whose one reference is 1, so
                  // the walk goes from 0 to 1 and then from 1 to 1.
                  p.offsets = {8, 8};
              }),
         "contains itself"},
        {"data count past the end", make({{0x4F, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0}}).bytes(),
         "ends inside an object"},
        {"array count past the end", make({{0xAF, 0x12, 0x7F, 0xFF, 0xFF, 0xFF}}).bytes(),
         "ends inside an object"},
        {"string count past the end",
         make({{0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}).bytes(),
         "ends inside an object"},
        {"count that is not an integer", make({{0x4F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0}}).bytes(),
         "count that is not an integer"},
        {"truncated integer", make({{0x13, 1, 2}}).bytes(), "ends inside an object"},
        {"integer of 32 bytes", make({{0x15, 1}}).bytes(), "impossible width"},
        {"integer beyond 64 bits",
         make({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}).bytes(), "too large"},
        {"real of two bytes", make({{0x21, 0, 0}}).bytes(), "impossible width"},
        {"null", make({{0x00}}).bytes(), "does not take"},
        {"date", make({{0x33, 0, 0, 0, 0, 0, 0, 0, 0}}).bytes(), "does not take"},
        {"uid", make({{0x80, 1}}).bytes(), "does not take"},
        {"set", make({{0xC0}}).bytes(), "does not take"},
        {"ASCII string with a high byte", make({{0x52, 'a', 0xE9}}).bytes(), "not ASCII"},
        {"lone high surrogate", make({{0x61, 0xD8, 0x00}}).bytes(), "not valid UTF-16"},
        {"lone low surrogate", make({{0x62, 0xDC, 0x00, 0, 'a'}}).bytes(), "not valid UTF-16"},
        {"key that is not a string", make({{0xD1, 1, 1}, {0x10, 5}}).bytes(),
         "key that is not a string"},
        {"repeated key", make({{0xD2, 1, 1, 2, 2}, {0x51, 'k'}, {0x09}}).bytes(), "repeated key"},
        {"65 levels of arrays", deepArrays(65).bytes(), "nested too deeply"},
        {"shallow value referenced deep", reuse.bytes(), "nested too deeply"},
        {"objects claiming the same bytes again", overlappingData(), "objects overlap"},
    };
    for (const Case& c : cases) {
        try {
            read(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& e) {
            // Matching part of the message makes a case fail when its input is refused for a
            // different reason.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(Plist, RefusesEveryTruncationOfAValidFile) {
    const Bytes full = write(sample());
    // Tries every cut within the first 200 bytes and near the end, and strides by 997 through the
    // middle. A stride starts with at least 2000 bytes left, so it cannot skip any of the last
    // 1003 cuts.
    for (std::size_t n = 0; n < full.size(); n += (n < 200 || full.size() - n < 2000 ? 1 : 997))
        EXPECT_THROW(read(ByteView(full.data(), n)), Error) << n;
}

TEST(Plist, TakesNestingUpToTheCap) {
    // The innermost value uses up one level, so maxDepth - 1 arrays surround it.
    const Value v = read(deepArrays(maxDepth).bytes());
    EXPECT_EQ(v.array()->size(), 1u);
}

} // namespace
} // namespace vantrelle::plist
