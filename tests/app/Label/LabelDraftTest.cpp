/*
 * Tests the saved form of a label draft, a property list holding the label's hash and pixels, two
 * line positions and the layers. sampleDraft supplies one draft with an item of each kind; the
 * tests encode it and read it back, hand it to Python's plistlib, or take it apart and change it
 * through editedDraft. The other half of the work is refusal: decode must return nothing for
 * missing keys, wrong types, numbers out of range, broken files, and small files that would unfold
 * into huge ones.
 */
#include "app/Label/LabelDraft.h"

#include "app/Label/LabelArt.h"
#include "core/Format.h"
#include "platform/plist/Plist.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vantrelle {
namespace {

using plist::Value;

// Each item carries one kind of content, so a round trip covers each optional field. The fractions
// are chosen to be exact or full-precision doubles, because the drafts are compared with ==.
LabelDraft sampleDraft() {
    LabelDraft d;
    d.base = LabelArt::newDiskLabel();
    // The hash is taken from the same bytes as base; matches() would reject the draft's own label
    // if the two drifted apart.
    const Hash32 h = sha256({d.base});
    d.labelHash.assign(h.begin(), h.end());
    d.nextFrontLine = 132.5;
    d.nextBackLine = 29;
    LabelDraft::Item ink;
    // Only the first bytes of a PNG signature, not a picture that can be opened. Encoding and
    // decoding a draft carry such bytes along without looking inside.
    ink.ink = Bytes{0x89, 'P', 'N', 'G', 1, 2, 3};
    LabelDraft::Item picture;
    picture.cx = 160, picture.cy = 196.5, picture.angle = 0.25, picture.scale = 1.5;
    picture.picture = Bytes{0x89, 'P', 'N', 'G', 9};
    picture.width = 320;
    LabelDraft::Item words;
    words.cx = 40.5, words.cy = 107, words.angle = 3.141592653589793;
    // A dash and an emoji in UTF-8. The emoji takes four bytes here and two units in UTF-16, so an
    // encoder that handles only single units would damage it.
    words.words = "Summer \xE2\x80\x94 mix \xF0\x9F\x8E\xB5";
    words.size = 40;
    // The inks' red as 0xRRGGBB: 192, 57 and 43 give 12597547, the number the Python script
    // expects.
    words.color = 0xC0392B;
    d.layers = {ink, picture, words};
    return d;
}

TEST(LabelDraft, RgbPacksPaletteInksAndClampsTheRest) {
    const std::uint32_t expected[] = {0x1C1C22, 0xC0392B, 0x1F4FD1, 0x2E8B57};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(LabelDraft::rgb(LabelArt::inks()[i].color), expected[i]) << i;
    EXPECT_EQ(LabelDraft::rgb(LabelArt::inks()[1].color), 12597547u);
    // The same red written as HSV packs the same.
    EXPECT_EQ(LabelDraft::rgb(QColor(192, 57, 43).toHsv()), 0xC0392Bu);
    // Components outside 0...1 clamp; an exact half (127.5) rounds away from zero.
    EXPECT_EQ(LabelDraft::rgb(QColor::fromRgbF(1.5f, -0.5f, 0.5f)), 0xFF0080u);
}

TEST(LabelDraft, EncodesAndDecodesToTheSameDraft) {
    const LabelDraft d = sampleDraft();
    const auto back = LabelDraft::decode(d.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);

    // A draft without layers is valid, whereas one without the layers key is refused further down.
    LabelDraft empty = d;
    empty.layers.clear();
    const auto emptyBack = LabelDraft::decode(empty.encode());
    ASSERT_TRUE(emptyBack);
    EXPECT_EQ(*emptyBack, empty);
}

TEST(LabelDraft, MatchesOnlyTheLabelItWasMadeWith) {
    const LabelDraft d = sampleDraft();
    EXPECT_TRUE(d.matches(d.base));
    Bytes other = d.base;
    // Flipping a single bit is enough for another hash.
    other[1000] ^= 1;
    EXPECT_FALSE(d.matches(other));
    // The 31 bytes left are all correct, so a comparison that stopped at the shorter length would
    // accept them.
    LabelDraft shortHash = d;
    shortHash.labelHash.pop_back();
    EXPECT_FALSE(shortHash.matches(d.base));
}

TEST(LabelDraft, PythonReadsOurFileAndWeReadItsOwn) {
    const test::TempDir dir;
    test::writeFile(dir / "ours.label", sampleDraft().encode());
    // plistlib checks the file form as a reader of the published format sees it, then
    // writes a draft of its own, with a key we do not know, for us to read.
    const std::string script = R"PY(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
assert d['nextFrontLine'] == 132.5 and isinstance(d['nextBackLine'], float)
assert len(d['labelHash']) == 32 and len(d['base']) == 307200
ink, pic, words = d['layers']
assert set(ink) == {'cx', 'cy', 'angle', 'scale', 'ink'}
assert set(pic) == {'cx', 'cy', 'angle', 'scale', 'picture', 'width'}
assert set(words) == {'cx', 'cy', 'angle', 'scale', 'words', 'size', 'color'}
assert words['color'] == 12597547 and words['words'] == 'Summer \u2014 mix \U0001F3B5'
assert all(isinstance(v, float) for v in (pic['cx'], pic['width'], words['size']))
theirs = {'labelHash': bytes(32), 'base': b'', 'nextFrontLine': 85.0, 'nextBackLine': 5.0,
          'version': 2,
          'layers': [{'cx': 1.0, 'cy': 2.0, 'angle': 0.0, 'scale': 2.0, 'words': 'Hi',
                      'size': 28.0, 'color': 0x1F4FD1, 'font': 'later'},
                     {'cx': 0.0, 'cy': 0.0, 'angle': 0.0, 'scale': 1.0, 'picture': b'png'}]}
plistlib.dump(theirs, open(sys.argv[2], 'wb'), fmt=plistlib.FMT_BINARY)
)PY";
    ASSERT_EQ(test::runProgram({"python3", "-c", script, dir / "ours.label", dir / "theirs.label"}),
              0);
    const auto theirs = LabelDraft::decode(test::readFile(dir / "theirs.label"));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->labelHash, Bytes(32, 0));
    // An empty base is accepted: decoding does not demand a full label's worth of pixels.
    EXPECT_TRUE(theirs->base.empty());
    // Two items are needed before the lines below index them.
    ASSERT_EQ(theirs->layers.size(), 2u);
    EXPECT_EQ(theirs->layers[0].words, "Hi");
    EXPECT_EQ(theirs->layers[0].color, 0x1F4FD1u);
    EXPECT_EQ(theirs->layers[0].scale, 2.0);
    // A picture without its width still decodes; rebuilding the layer is the model's choice.
    EXPECT_EQ(theirs->layers[1].picture, (Bytes{'p', 'n', 'g'}));
    EXPECT_FALSE(theirs->layers[1].width);
}

// The sample draft as a property list, changed by `edit` before it is written.
Bytes editedDraft(
    const std::function<void(plist::Dictionary& root, plist::Dictionary& item)>& edit) {
    // The encoded sample is read back into plain dictionaries and copied, so an edit can remove or
    // retype entries that a LabelDraft could not express.
    const Value v = plist::read(sampleDraft().encode());
    plist::Dictionary root = *v.dictionary();
    const Value original = root.at("layers");
    plist::Array layers = *original.array();
    // The item handed to the edit is the words item. Cases that set ink, picture or width
    // therefore add a key to it, and decoding must check its type even though the item already has
    // words.
    plist::Dictionary item = *layers[2].dictionary();
    edit(root, item);
    // Put the edited item back, unless the edit replaced or removed the layers themselves.
    if (auto it = root.find("layers"); it != root.end() && it->second == original) {
        // The item and the array are copies, so both have to be stored back. When an edit replaced
        // the layers, this is skipped and its replacement stays.
        layers[2] = Value(item);
        it->second = Value(layers);
    }
    return plist::write(Value(root));
}

TEST(LabelDraft, RefusesMissingKeysAndWrongTypes) {
    struct Case {
        const char* name;
        std::function<void(plist::Dictionary&, plist::Dictionary&)> edit;
        // Whether decode should return a draft. The accepted rows show that a refusal comes from
        // the edit and not from taking the draft apart and rebuilding it.
        bool accepted;
    };
    using D = plist::Dictionary;
    const Case cases[] = {
        {"unchanged", [](D&, D&) {}, true},
        {"extra keys at the root and in an item",
         [](D& r, D& i) {
             // emplace adds a key that is not there yet, while the other cases use
             // insert_or_assign to overwrite what the sample already holds.
             r.emplace("later", Value(true));
             i.emplace("font", Value("x"));
         },
         true},
        {"colour at the top of 32 bits",
         [](D&, D& i) { i.insert_or_assign("color", Value(std::int64_t{0xFFFFFFFF})); }, true},
        {"no nextBackLine", [](D& r, D&) { r.erase("nextBackLine"); }, false},
        {"no labelHash", [](D& r, D&) { r.erase("labelHash"); }, false},
        {"no base", [](D& r, D&) { r.erase("base"); }, false},
        {"no nextFrontLine", [](D& r, D&) { r.erase("nextFrontLine"); }, false},
        {"no layers", [](D& r, D&) { r.erase("layers"); }, false},
        {"labelHash as text", [](D& r, D&) { r.insert_or_assign("labelHash", Value("abc")); },
         false},
        {"nextBackLine as an integer",
         [](D& r, D&) { r.insert_or_assign("nextBackLine", Value(std::int64_t{5})); }, false},
        {"layers as a dictionary", [](D& r, D&) { r.insert_or_assign("layers", Value(D{})); },
         false},
        {"item without scale", [](D&, D& i) { i.erase("scale"); }, false},
        {"item without cx", [](D&, D& i) { i.erase("cx"); }, false},
        {"words as data", [](D&, D& i) { i.insert_or_assign("words", Value(Bytes{1})); }, false},
        {"size as text", [](D&, D& i) { i.insert_or_assign("size", Value("40")); }, false},
        {"width as a boolean", [](D&, D& i) { i.insert_or_assign("width", Value(true)); }, false},
        {"ink as text", [](D&, D& i) { i.insert_or_assign("ink", Value("png")); }, false},
        {"picture as a real", [](D&, D& i) { i.insert_or_assign("picture", Value(1.0)); }, false},
        {"colour as a real", [](D&, D& i) { i.insert_or_assign("color", Value(12597547.0)); },
         false},
        {"negative colour", [](D&, D& i) { i.insert_or_assign("color", Value(std::int64_t{-1})); },
         false},
        {"colour beyond 32 bits",
         [](D&, D& i) { i.insert_or_assign("color", Value(std::int64_t{1} << 32)); }, false},
        // Numbers a damaged file could hold that would make drawing run away.
        {"cx not a number", [](D&, D& i) { i.insert_or_assign("cx", Value(std::nan(""))); }, false},
        {"cy infinite", [](D&, D& i) { i.insert_or_assign("cy", Value(HUGE_VAL)); }, false},
        {"cy far off the label", [](D&, D& i) { i.insert_or_assign("cy", Value(-2e6)); }, false},
        {"angle huge", [](D&, D& i) { i.insert_or_assign("angle", Value(1e300)); }, false},
        {"scale zero", [](D&, D& i) { i.insert_or_assign("scale", Value(0.0)); }, false},
        {"scale negative", [](D&, D& i) { i.insert_or_assign("scale", Value(-1.0)); }, false},
        {"scale huge", [](D&, D& i) { i.insert_or_assign("scale", Value(1e12)); }, false},
        {"size zero", [](D&, D& i) { i.insert_or_assign("size", Value(0.0)); }, false},
        {"size huge", [](D&, D& i) { i.insert_or_assign("size", Value(1e9)); }, false},
        {"width not a number", [](D&, D& i) { i.insert_or_assign("width", Value(std::nan(""))); },
         false},
        {"width zero", [](D&, D& i) { i.insert_or_assign("width", Value(0.0)); }, false},
        {"nextFrontLine infinite",
         [](D& r, D&) { r.insert_or_assign("nextFrontLine", Value(-HUGE_VAL)); }, false},
        {"nextBackLine not a number",
         [](D& r, D&) { r.insert_or_assign("nextBackLine", Value(std::nan(""))); }, false},
        // What the editor itself can leave: text written far below the front, a twist of
        // several turns, the largest and smallest sizes of its handles.
        {"front written far below the label",
         [](D& r, D&) { r.insert_or_assign("nextFrontLine", Value(40000.0)); }, true},
        {"twisted several turns", [](D&, D& i) { i.insert_or_assign("angle", Value(-40.0)); },
         true},
        {"largest scale", [](D&, D& i) { i.insert_or_assign("scale", Value(4.0)); }, true},
        {"smallest scale", [](D&, D& i) { i.insert_or_assign("scale", Value(0.1)); }, true},
    };
    // Each case edits a newly encoded sample, so no change carries over to the next.
    for (const Case& c : cases)
        EXPECT_EQ(LabelDraft::decode(editedDraft(c.edit)).has_value(), c.accepted) << c.name;

    // A well-formed property list is not enough: the outermost value must be a dictionary.
    const Value notDict(plist::Array{});
    EXPECT_FALSE(LabelDraft::decode(plist::write(notDict)));
    plist::Dictionary root = *plist::read(sampleDraft().encode()).dictionary();
    // The item is replaced here directly, since editedDraft only hands out an item that is already
    // a dictionary.
    root.insert_or_assign("layers", Value(plist::Array{Value(std::int64_t{1})}));
    EXPECT_FALSE(LabelDraft::decode(plist::write(Value(root))))
        << "a layer that is not a dictionary";
    const Bytes good = sampleDraft().encode();
    // Missing just its last byte, the file must be refused as a whole, with no attempt to return
    // the part that can be read.
    EXPECT_FALSE(LabelDraft::decode(ByteView(good.data(), good.size() - 1))) << "truncated";
    EXPECT_FALSE(LabelDraft::decode(bytesOf("not a draft at all, just some text of some length")));
}

TEST(LabelDraft, RefusesAFileWhoseLayersAllShareOnePicture) {
    // 20,000 layers referring to one 100 kB picture: a 140 kB file that would unfold into
    // 2 GB of copies.
    plist::Dictionary item{{"cx", Value(0.0)},
                           {"cy", Value(0.0)},
                           {"angle", Value(0.0)},
                           {"scale", Value(1.0)},
                           {"picture", Value(Bytes(100000, 7))},
                           {"width", Value(10.0)}};
    // One value is used for each layer, so the writer can store it once and refer to it from the
    // array.
    const Value shared(item);
    plist::Array layers(20000, shared);
    plist::Dictionary root{{"labelHash", Value(Bytes(32))},
                           {"base", Value(Bytes{})},
                           {"nextFrontLine", Value(85.0)},
                           {"nextBackLine", Value(5.0)},
                           {"layers", Value(layers)}};
    const Bytes file = plist::write(Value(root));
    // Proves that the file really shares the picture; written out in full, the layers would take
    // 20,000 * 100 kB = 2 GB. The 140 kB are the picture and about two bytes for each reference.
    EXPECT_LT(file.size(), 200000u);
    // The file is small and each layer is valid by itself, so the refusal has to come from what
    // the layers add up to.
    EXPECT_FALSE(LabelDraft::decode(file));
    // A few layers sharing it are fine.
    root.insert_or_assign("layers", Value(plist::Array(3, shared)));
    // Three layers unfold to only 300 kB. Sharing as such is allowed, and a writer may store equal
    // values once.
    EXPECT_TRUE(LabelDraft::decode(plist::write(Value(root))));
}

} // namespace
} // namespace vantrelle
