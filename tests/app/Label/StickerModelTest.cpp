/*
 * Checks StickerModel without its editor: a base image with a stack of ink, words and picture
 * layers over it, flattened into the label's pixels. The label is 320 x 320, with the back flap
 * above y 58, the edge strip from 58 to 72 and the front below. Many tests compare flattened
 * images or positions worked out from LabelArt's text measurements, so they hold whatever font is
 * found. The later ones send a model through a LabelDraft and back, and check which drafts and
 * items are taken up again. Versions are compared where an edit must, or must not, count as a
 * change.
 */
#include "app/Label/StickerModel.h"

#include "app/Label/LabelArt.h"
#include "core/Format.h"
#include "core/Label.h"

#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vantrelle {
namespace {

using Layer = StickerModel::Layer;
constexpr double pi = std::numbers::pi;

const QColor& ink(int i) {
    return LabelArt::inks()[std::size_t(i)].color;
}

// The box of pixels in which `after` differs from `before`; empty when none does.
QRect changed(const QImage& before, const QImage& after) {
    // Starts as a null rectangle, which takes on the first pixel united with it. Differences at
    // (3, 4) and (10, 6) give a box at (3, 4) that is 8 wide and 3 high. `after` has to be at
    // least as large as `before`.
    QRect box;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// A picture whose left half is red and right half blue, so that mirroring and turning show.
QImage halves(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so the image is free to be
    // returned.
    QPainter(&img).fillRect(0, 0, w / 2, h, Qt::red);
    return img;
}

TEST(StickerModel, StartsFromTheLabelAndGuessesItsPaper) {
    struct Case {
        const char* name;
        Bytes pixels;
        QColor paper;
        QColor topLeft; // of the base
    };
    const QColor transparent(0, 0, 0, 0);
    // The last two rows are one byte apart. With 55688 bytes the paper falls back to the first one
    // in the list; with 55689 it can be read, and comes out as 9, 9, 9. Neither is the length of a
    // label, so the base stays transparent in both.
    const Case cases[] = {
        {"all white", Label::blankPixels(), QColor(255, 255, 255), QColor(255, 255, 255)},
        {"a new disk's label", LabelArt::newDiskLabel(), QColor(247, 244, 236),
         QColor(247, 244, 236)},
        {"too short to hold the paper", Bytes(55688, 9), LabelArt::papers()[0].color, transparent},
        {"long enough for the paper, not a label", Bytes(55689, 9), QColor(9, 9, 9), transparent},
    };
    for (const Case& c : cases) {
        const StickerModel m(c.pixels);
        EXPECT_EQ(m.paper(), c.paper) << c.name;
        EXPECT_EQ(m.base().pixelColor(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(m.ink(), ink(0)) << c.name;
        EXPECT_EQ(m.tool(), StickerModel::Tool::Pen) << c.name;
        EXPECT_TRUE(m.layers().empty()) << c.name;
        EXPECT_EQ(m.nextFrontLine(), 85) << c.name;
        EXPECT_EQ(m.nextBackLine(), 5) << c.name;
        // Loading a label does not count as a change.
        EXPECT_EQ(m.version(), 0) << c.name;
    }
    // Opened and flattened without an edit, a label has to come back byte for byte.
    const Bytes label = LabelArt::newDiskLabel();
    EXPECT_EQ(LabelArt::pixels(StickerModel(label).flattened()), label);
}

TEST(StickerModel, FrontLinesStartLargeAndFollowOneAnother) {
    StickerModel m(LabelArt::newDiskLabel());
    struct Step {
        double size, top, nextLine;
    };
    // The first line is size 40 and takes 47 pixels, from 85 to 132. Later ones are size 28 and
    // take 34 each, to 166 and then to 200.
    const Step steps[] = {{40, 85, 132}, {28, 132, 166}, {28, 166, 200}};
    for (const Step& s : steps) {
        m.writeFront("Summer");
        // Layers are kept bottom up, so the newest is at the back.
        const Layer& l = m.layers().back();
        const auto& w = std::get<StickerModel::Words>(l.content);
        EXPECT_EQ(w.size, s.size);
        EXPECT_EQ(w.color, ink(0));
        const QSizeF block = LabelArt::wordsSize("Summer", s.size);
        // A layer stores its centre. Taking off half of the measured block gives its left edge at
        // x 14 and its top at the line the model promised.
        EXPECT_DOUBLE_EQ(l.center.x(), 14 + block.width() / 2);
        EXPECT_DOUBLE_EQ(l.center.y() - block.height() / 2, s.top);
        EXPECT_EQ(l.angle, 0);
        EXPECT_EQ(m.nextFrontLine(), s.nextLine);
        EXPECT_EQ(m.selected(), l.id);
        EXPECT_EQ(m.tool(), StickerModel::Tool::Move);
    }
    // Choosing an ink, even the one in use, takes up the pen and puts the words down.
    m.setInk(m.ink());
    EXPECT_EQ(m.tool(), StickerModel::Tool::Pen);
    EXPECT_TRUE(m.selected().isNull());
    // Choosing Move keeps a selection; choosing the pen clears it.
    m.setSelected(m.layers().front().id);
    m.setTool(StickerModel::Tool::Move);
    EXPECT_EQ(m.selected(), m.layers().front().id);
    m.setTool(StickerModel::Tool::Pen);
    EXPECT_TRUE(m.selected().isNull());
}

TEST(StickerModel, BackFlapHoldsTwoLinesTurnedAgainstTheFold) {
    StickerModel m(LabelArt::newDiskLabel());
    m.setInk(ink(1));
    EXPECT_TRUE(m.writeBack("one"));
    // A single line takes 24 pixels, so the next one moves from 5 to 29 and then to 53.
    EXPECT_EQ(m.nextBackLine(), 29);
    EXPECT_TRUE(m.writeBack("two"));
    EXPECT_EQ(m.nextBackLine(), 53);
    // Read after the second line, so that the refused third has to leave the version, the layers
    // and the next line as they are.
    const int version = m.version();
    EXPECT_FALSE(m.writeBack("three"));
    EXPECT_EQ(m.nextBackLine(), 53);
    EXPECT_EQ(m.layers().size(), 2u);
    EXPECT_EQ(m.version(), version);

    const Layer& first = m.layers().front();
    const QSizeF block = LabelArt::wordsSize("one", 20);
    EXPECT_EQ(first.angle, pi);
    // The back is read upside down, so its words begin at the right, at x 310, and its lines are
    // counted up from the fold at y 58. An offset of 5 puts the lower side of the first block at y
    // 53.
    EXPECT_DOUBLE_EQ(first.center.x(), 310 - block.width() / 2);
    EXPECT_DOUBLE_EQ(first.center.y(), 58 - 5 - block.height() / 2);

    // Two lines fill the flap at once.
    StickerModel two(LabelArt::newDiskLabel());
    // Grows the word until two of them side by side are just wider than 292, so the text has to
    // break at the space. A fixed word would depend on the font.
    QString word = "m";
    while (LabelArt::width(word + " " + word, LabelArt::wordsFont(20)) <= 292) word += "m";
    EXPECT_TRUE(two.writeBack(word + " " + word));
    // Two lines in one block take 46 pixels, from 5 to 51, and no room is left for another call.
    EXPECT_EQ(two.nextBackLine(), 51);
    EXPECT_FALSE(two.writeBack("x"));
}

TEST(StickerModel, WordsAreDrawnInTheirBlockAndTurnedOnTheBack) {
    const Bytes label = LabelArt::newDiskLabel();
    StickerModel m(label);
    const QImage plain = m.flattened();
    m.writeFront("Hello");
    const QSizeF front = LabelArt::wordsSize("Hello", 40);
    const QRect f = changed(plain, m.flattened());
    ASSERT_FALSE(f.isEmpty());
    // The block starts at (14, 85). The box allows 2 pixels more on each side for glyphs that
    // reach past it.
    EXPECT_TRUE(QRectF(12, 83, front.width() + 4, front.height() + 4).contains(QRectF(f)));
    // The words have to begin near the block's left side, not merely lie somewhere within it.
    EXPECT_LT(f.left(), 20);

    StickerModel back(label);
    back.writeBack("Hello");
    const QSizeF b = LabelArt::wordsSize("Hello", 20);
    const QRect r = changed(plain, back.flattened());
    ASSERT_FALSE(r.isEmpty());
    // The block ends at x 310 and y 53, so it starts at 310 and 53 less its size. Again 2 pixels
    // are allowed on each side, which gives 308 and 51.
    EXPECT_TRUE(QRectF(308 - b.width(), 51 - b.height(), b.width() + 4, b.height() + 4)
                    .contains(QRectF(r)));
    // Upside down: the start of the words is at the right, against x 310.
    EXPECT_GT(r.right(), 303);
}

TEST(StickerModel, EdgeTextIsBurntIntoTheBaseInTheCurrentPaperAndInk) {
    StickerModel m(LabelArt::newDiskLabel());
    // Paper and ink are both changed from those the model starts with, so the edge has to use the
    // current ones.
    m.freshPaper(LabelArt::papers()[1].color);
    m.setInk(ink(2));
    const QImage before = m.base();
    m.writeEdge("mix");
    EXPECT_TRUE(m.layers().empty());
    const QRect r = changed(before, m.base());
    ASSERT_FALSE(r.isEmpty());
    // The strip between the back flap and the front is rows 58 to 72, both included; the front's
    // picture area begins at 73.
    EXPECT_GE(r.top(), 58);
    EXPECT_LE(r.bottom(), 72);
    // Painted on a copy of the old base, so the two images have to agree pixel for pixel, also
    // outside the strip.
    QImage expected = before;
    LabelArt::writeEdge(expected, "mix", LabelArt::papers()[1].color, ink(2));
    EXPECT_EQ(m.base(), expected);
}

TEST(StickerModel, FreshPaperStartsOverButKeepsThePen) {
    StickerModel m(Label::blankPixels());
    // Ink, width and side are moved off their starting values, so a reset of one of them would
    // show.
    m.setInk(ink(3));
    m.setThick(true);
    m.setTurned(true);
    m.writeFront("a");
    m.writeBack("b");
    m.writeEdge("c");
    m.freshPaper(LabelArt::papers()[2].color);
    EXPECT_TRUE(m.layers().empty());
    EXPECT_TRUE(m.selected().isNull());
    EXPECT_EQ(m.nextFrontLine(), 85);
    EXPECT_EQ(m.nextBackLine(), 5);
    EXPECT_EQ(m.paper(), LabelArt::papers()[2].color);
    EXPECT_EQ(m.ink(), ink(3));
    EXPECT_EQ(m.tool(), StickerModel::Tool::Move); // writing chose Move; fresh paper keeps it
    EXPECT_TRUE(m.thick());
    EXPECT_TRUE(m.turned());
    // Made without the edge text, so a trace of "c" left on the base would fail the comparison.
    QImage expected = LabelArt::surface();
    LabelArt::freshPaper(expected, LabelArt::papers()[2].color);
    EXPECT_EQ(m.base(), expected);
}

TEST(StickerModel, PenStrokesGoIntoTheTopInkLayer) {
    StickerModel m(LabelArt::newDiskLabel());
    m.addPicture(halves(100, 100));
    const QUuid picture = m.selected();
    // The pen puts the picture down, which is why its id was kept above.
    m.setTool(StickerModel::Tool::Pen);
    // Points are given as fractions of the label's 320 pixels, so this stroke runs from (80, 160)
    // to (240, 160).
    m.draw({0.25, 0.5});
    m.draw({0.75, 0.5});
    ASSERT_EQ(m.layers().size(), 2u);
    EXPECT_TRUE(m.layers()[1].isInk());
    EXPECT_EQ(m.last(), QPointF(240, 160));
    EXPECT_TRUE(m.selected().isNull());
    EXPECT_EQ(m.tool(), StickerModel::Tool::Pen);
    // Read again after the next stroke, which works because that stroke adds no layer. Once one is
    // added the layers may move in memory.
    const QImage& s = std::get<StickerModel::Ink>(m.layers()[1].content).surface;
    EXPECT_EQ(s.pixelColor(160, 160), ink(0)) << "the segment joins the two points";
    EXPECT_EQ(s.pixelColor(160, 170).alpha(), 0);
    // An ink layer on top never hides the picture from pointing.
    EXPECT_EQ(m.hit({160, 196}), picture);

    // A new stroke after the pointer was lifted starts afresh, in the same layer.
    m.setLast(std::nullopt);
    m.draw({0.5, 0.9});
    EXPECT_EQ(m.layers().size(), 2u);
    // The last stroke ended at (240, 160) and this one starts at (160, 288). The point checked
    // lies halfway, where a line joining them would pass.
    EXPECT_EQ(s.pixelColor(200, 224).alpha(), 0) << "no line back to the last stroke";

    // Words on top: the next stroke goes into a new ink layer above them.
    m.writeFront("x");
    // draw() goes ahead although writing the words has just chosen Move; the tool does not hold it
    // back.
    m.draw({0.1, 0.1});
    EXPECT_EQ(m.layers().size(), 4u);
    EXPECT_TRUE(m.layers()[3].isInk());
}

TEST(StickerModel, ASinglePointLeavesARoundDotAsWideAsThePen) {
    struct Case {
        bool thick;
        double radius;
    };
    for (const Case c : {Case{false, 1.6}, Case{true, 4.0}}) {
        StickerModel m(Label::blankPixels());
        m.setThick(c.thick);
        // The middle of pixel (100, 100), so that the dot covers the pixels around it evenly.
        m.draw({100.5 / 320, 100.5 / 320});
        const QImage& s = std::get<StickerModel::Ink>(m.layers()[0].content).surface;
        int covered = 0;
        for (int y = 90; y < 112; ++y)
            for (int x = 90; x < 112; ++x) {
                const double d = std::hypot(x + 0.5 - 100.5, y + 0.5 - 100.5);
                const int a = s.pixelColor(x, y).alpha();
                // Pixels within one of the rim may be partly covered by smoothing and are not
                // checked one by one. For the thin pen this leaves the middle pixel as the one
                // that must be solid.
                if (d < c.radius - 1) {
                    EXPECT_EQ(a, 255) << x << "," << y;
                } else if (d > c.radius + 1) {
                    EXPECT_EQ(a, 0) << x << "," << y;
                }
                covered += a;
            }
        // The alphas add up to the dot's area: about 8.0 for the thin pen and 50.3 for the thick
        // one, give or take a fifth. A square dot would come to 10.2 or 64 and fail.
        EXPECT_NEAR(covered / 255.0, pi * c.radius * c.radius, 0.2 * pi * c.radius * c.radius)
            << c.thick;
    }
}

TEST(StickerModel, PicturesAreShrunkAndFittedIntoTheFront) {
    struct Case {
        QSize picture, kept;
        double width;
    };
    // The image is shrunk first, 2000 x 500 to 1024 x 256, and then fitted into a front of 320 x
    // 247. The tall one is held by its height: 247 * 100 / 200 gives a width of 123.5. `width` is
    // measured on the label, not in the picture's own pixels.
    const Case cases[] = {
        {{2000, 500}, {1024, 256}, 320},
        {{100, 200}, {100, 200}, 123.5},
        {{320, 247}, {320, 247}, 320},
    };
    for (const Case& c : cases) {
        StickerModel m(Label::blankPixels());
        QImage img(c.picture, QImage::Format_ARGB32);
        img.fill(Qt::green);
        m.addPicture(img);
        ASSERT_EQ(m.layers().size(), 1u);
        const Layer& l = m.layers()[0];
        const auto& p = std::get<StickerModel::Picture>(l.content);
        EXPECT_EQ(p.image.size(), c.kept);
        EXPECT_DOUBLE_EQ(p.width, c.width);
        // The middle of the front, which runs from y 73 to 320.
        EXPECT_EQ(l.center, QPointF(160, 196.5));
        EXPECT_EQ(m.selected(), l.id);
        EXPECT_EQ(m.tool(), StickerModel::Tool::Move);
    }
    StickerModel m(Label::blankPixels());
    // A null image is dropped without a layer and without a new version.
    m.addPicture(QImage());
    EXPECT_TRUE(m.layers().empty());
    EXPECT_EQ(m.version(), 0);
}

TEST(StickerModel, PicturesAreDrawnTurnedClockwiseAndNeverMirrored) {
    StickerModel m(Label::blankPixels());
    m.addPicture(halves(200, 100)); // 320 x 160 on the label
    QImage flat = m.flattened();
    EXPECT_EQ(flat.pixelColor(60, 196), QColor(Qt::red));
    EXPECT_EQ(flat.pixelColor(260, 196), QColor(Qt::blue));
    // A quarter turn clockwise: the left half goes up.
    m.update(m.selected(), [](Layer& l) { l.angle = pi / 2; });
    flat = m.flattened();
    EXPECT_EQ(flat.pixelColor(160, 196 - 100), QColor(Qt::red));
    EXPECT_EQ(flat.pixelColor(160, 196 + 100), QColor(Qt::blue));
    EXPECT_EQ(flat.pixelColor(40, 196), QColor(Qt::white));
    // Scaled by a half about its centre.
    m.update(m.selected(), [](Layer& l) { l.angle = 0, l.scale = 0.5; });
    flat = m.flattened();
    EXPECT_EQ(flat.pixelColor(90, 196), QColor(Qt::red));
    EXPECT_EQ(flat.pixelColor(60, 196), QColor(Qt::white));
}

TEST(StickerModel, HitTakesTheTopmostLayerWithFourPixelsOfSlack) {
    StickerModel m(Label::blankPixels());
    QImage img(320, 160, QImage::Format_ARGB32);
    img.fill(Qt::red);
    m.addPicture(img); // 320 x 160 centred on (160, 196.5)
    const QUuid picture = m.selected();
    struct Case {
        const char* name;
        double angle;
        QPointF point;
        bool hit;
    };
    const double c = std::cos(0.5), s = std::sin(0.5);
    // A point `along` pixels from the centre on the layer's own x axis.
    auto alongX = [&](double along) { return QPointF(160 + along * c, 196.5 + along * s); };
    auto alongY = [&](double along) { return QPointF(160 - along * s, 196.5 + along * c); };
    // Half the size is 160 by 80, so with the slack the limits are 164 and 84 from the centre. The
    // turned rows stop at 3.99, away from the exact limit, where rounding could decide. The last
    // point lies inside the unturned box, but about 176 pixels out along the turned x axis.
    const Case cases[] = {
        {"centre", 0, {160, 196.5}, true},
        {"4 px beyond the bottom", 0, {160, 196.5 + 84}, true},
        {"4.01 px beyond the bottom", 0, {160, 196.5 + 84.01}, false},
        {"4 px beyond the right", 0, {324, 196.5}, true},
        {"4.01 px beyond the right", 0, {324.01, 196.5}, false},
        {"turned: 3.99 px beyond its own right", 0.5, alongX(163.99), true},
        {"turned: 4.01 px beyond its own right", 0.5, alongX(164.01), false},
        {"turned: 3.99 px beyond its own bottom", 0.5, alongY(83.99), true},
        {"turned: 4.01 px beyond its own bottom", 0.5, alongY(84.01), false},
        {"turned: an unturned corner is outside", 0.5, {2, 118}, false},
    };
    for (const Case& k : cases) {
        m.update(picture, [&](Layer& l) { l.angle = k.angle; });
        // The comparison covers misses as well: outside the picture there is no other layer to be
        // hit.
        EXPECT_EQ(m.hit(k.point) == picture, k.hit) << k.name;
    }
    m.update(picture, [](Layer& l) { l.angle = 0; });

    // Words on top win where they lie; turned words are boxed in their own frame.
    m.writeBack("back words");
    const QUuid back = m.selected();
    const Layer words = *m.selectedLayer();
    EXPECT_EQ(m.hit(words.center), back);
    const QSizeF block = LabelArt::wordsSize("back words", 20);
    // The words are turned by half a turn, so their box still reaches half the block's width to
    // either side, plus the slack.
    EXPECT_EQ(m.hit(words.center + QPointF(block.width() / 2 + 3.99, 0)), back);
    EXPECT_TRUE(m.hit(words.center + QPointF(block.width() / 2 + 4.01, 0)).isNull());
    m.writeFront("front");
    // The new words lie near the top of the front and do not reach this point, so the picture
    // below them is found.
    EXPECT_EQ(m.hit({160, 196.5}), picture);
    EXPECT_TRUE(m.hit({1, 1}).isNull());
}

TEST(StickerModel, UpdateAndRemoveActOnlyOnTheirLayer) {
    StickerModel m(Label::blankPixels());
    m.writeFront("a");
    m.writeFront("b");
    const QUuid a = m.layers()[0].id, b = m.layers()[1].id;
    QSignalSpy versions(&m, &StickerModel::versionChanged);

    const int v = m.version();
    // Neither an unknown id nor a null one finds a layer, so nothing changes and the version
    // stays.
    m.update(QUuid::createUuid(), [](Layer& l) { l.scale = 3; });
    m.update({}, [](Layer& l) { l.scale = 3; });
    EXPECT_EQ(m.version(), v);
    m.update(a, [](Layer& l) { l.scale = 3; });
    EXPECT_EQ(m.layers()[0].scale, 3);
    EXPECT_EQ(m.layers()[1].scale, 1);
    EXPECT_EQ(m.version(), v + 1);

    // Selecting is no change of the label: the version goes up by one below, for the removal.
    m.setSelected({});
    m.removeSelected();
    EXPECT_EQ(m.layers().size(), 2u);
    EXPECT_EQ(m.version(), v + 2) << "an empty removal still counts";

    m.setSelected(a);
    EXPECT_EQ(m.selectedLayer()->id, a);
    m.removeSelected();
    ASSERT_EQ(m.layers().size(), 1u);
    EXPECT_EQ(m.layers()[0].id, b);
    EXPECT_TRUE(m.selected().isNull());
    EXPECT_FALSE(m.selectedLayer());
    // One signal for the update that found its layer, one for the empty removal and one for the
    // real removal.
    EXPECT_EQ(versions.count(), 3);
}

TEST(StickerModel, DraftStoresEveryLayerAndTheInksAsPacked) {
    StickerModel m(LabelArt::newDiskLabel());
    for (int i = 0; i < 4; ++i) {
        // Set anew for each line, so that every words layer carries a colour of its own.
        m.setInk(ink(i));
        m.writeFront(QString::number(i));
    }
    // Words are on top, so the point starts an ink layer above them. With the picture that makes
    // six layers.
    m.draw({0.5, 0.5});
    m.addPicture(halves(40, 20));
    const Bytes pixels = LabelArt::pixels(m.flattened());
    const LabelDraft d = m.draft(pixels);
    EXPECT_TRUE(d.matches(pixels));
    EXPECT_EQ(d.base, LabelArt::newDiskLabel());
    EXPECT_EQ(d.nextFrontLine, m.nextFrontLine());
    EXPECT_EQ(d.nextBackLine, 5);
    ASSERT_EQ(d.layers.size(), 6u);
    // Red, green and blue in one number, eight bits each: 0xC0392B is 192, 57, 43.
    const std::uint32_t packed[] = {0x1C1C22, 0xC0392B, 0x1F4FD1, 0x2E8B57};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.layers[std::size_t(i)].color, packed[i]);
        EXPECT_EQ(d.layers[std::size_t(i)].size, i == 0 ? 40 : 28);
        EXPECT_FALSE(d.layers[std::size_t(i)].ink);
    }
    const LabelDraft::Item& stroke = d.layers[4];
    // An item holds one kind of content, and the other two stay unset.
    EXPECT_TRUE(stroke.ink && !stroke.picture && !stroke.words);
    EXPECT_EQ(LabelArt::decode(*stroke.ink)->size(), QSize(320, 320));
    const LabelDraft::Item& picture = d.layers[5];
    EXPECT_TRUE(picture.picture && !picture.ink && !picture.words);
    // The picture is stored in its own 40 x 20 pixels, while its width on the label is the full
    // 320.
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(LabelArt::decode(*picture.picture)->size(), QSize(40, 20));
}

TEST(StickerModel, FlattenDraftAndReopenGiveTheSameLabel) {
    StickerModel m(LabelArt::newDiskLabel());
    m.freshPaper(LabelArt::papers()[3].color);
    m.setInk(ink(1));
    m.writeEdge("side a");
    m.writeFront("A summer mix for the long drive north");
    m.writeBack("for Ida");
    m.addPicture(halves(300, 200));
    m.update(m.selected(), [](Layer& l) {
        l.center = {120.25, 210};
        l.angle = -0.7;
        l.scale = 0.6;
    });
    m.setThick(true);
    for (double t = 0; t <= 1; t += 0.1) m.draw({0.2 + 0.5 * t, 0.6 + 0.2 * t * t});
    m.setLast(std::nullopt);
    // With these words the stroke lies between two other layers, so the order of the stack matters
    // to the result.
    m.writeFront("side two");
    m.update(m.selected(), [](Layer& l) { l.angle = 0.3, l.scale = 1.7; });
    const Bytes pixels = LabelArt::pixels(m.flattened());

    // Goes through the encoded bytes, so a field lost in encoding shows up below.
    const auto stored = LabelDraft::decode(m.draft(pixels).encode());
    ASSERT_TRUE(stored);
    const StickerModel back(pixels, stored);
    ASSERT_EQ(back.layers().size(), m.layers().size());
    for (std::size_t i = 0; i < m.layers().size(); ++i) {
        EXPECT_NE(back.layers()[i].id, m.layers()[i].id) << "each layer gets a new id";
        // The index tells which kind of content the layer holds.
        EXPECT_EQ(back.layers()[i].content.index(), m.layers()[i].content.index());
        EXPECT_EQ(back.layers()[i].center, m.layers()[i].center);
    }
    EXPECT_EQ(back.nextFrontLine(), m.nextFrontLine());
    EXPECT_EQ(back.nextBackLine(), m.nextBackLine());
    EXPECT_EQ(back.base(), m.base());
    // The strictest check: positions, angles, scales and ink have to survive well enough to paint
    // the same bytes.
    EXPECT_EQ(LabelArt::pixels(back.flattened()), pixels);

    // The same draft on any other label is ignored.
    Bytes other = pixels;
    // One changed bit is enough for the draft to belong to another label.
    other[0] ^= 1;
    const StickerModel elsewhere(other, stored);
    EXPECT_TRUE(elsewhere.layers().empty());
    EXPECT_EQ(elsewhere.nextFrontLine(), 85);
    EXPECT_EQ(elsewhere.nextBackLine(), 5);
    // The model falls back to the label it was given, not to the base in the draft.
    EXPECT_EQ(LabelArt::pixels(elsewhere.flattened()), other);
}

TEST(StickerModel, RestoreRebuildsWhatItCanAndSkipsTheRest) {
    const Bytes label = Label::blankPixels();
    const Bytes png = *LabelArt::png(halves(4, 2));
    LabelDraft d;
    // The draft has to carry this label's hash, or it would be ignored as a whole and no item
    // would be tried.
    const Hash32 h = sha256({label});
    d.labelHash.assign(h.begin(), h.end());
    d.base = Bytes(10); // not a label: the base stays clear
    d.nextFrontLine = 132;
    d.nextBackLine = 29;
    // Builds an item from the fields that `fill` sets; the others keep their defaults, which is
    // how a row leaves something out.
    auto item = [](auto fill) {
        LabelDraft::Item it;
        fill(it);
        return it;
    };
    // Six items, of which the first, fifth and sixth survive, in that order. Where ink and picture
    // are both set, the ink is taken.
    d.layers = {
        item([&](auto& it) { it.ink = png, it.picture = png, it.width = 10; }),
        item([&](auto& it) { it.picture = png; }),              // no width
        item([&](auto& it) { it.words = "hi", it.size = 20; }), // no colour
        item([&](auto& it) {
            it.ink = Bytes{1, 2, 3};
        }), // not a picture
        item([&](auto& it) { it.picture = png, it.width = 50, it.cx = 7; }),
        item([&](auto& it) { it.words = "hi", it.size = 20, it.color = 0xC0392B; }),
    };
    const StickerModel m(label, d);
    ASSERT_EQ(m.layers().size(), 3u);
    EXPECT_TRUE(m.layers()[0].isInk());
    // An ink layer is stretched over the whole label.
    const QImage& s = std::get<StickerModel::Ink>(m.layers()[0].content).surface;
    // Stretched from 4 x 2 to 320 x 320, the red half ends at x 160, so the two corners have
    // different colours.
    EXPECT_EQ(s.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(s.pixelColor(310, 310), QColor(Qt::blue));
    EXPECT_EQ(std::get<StickerModel::Picture>(m.layers()[1].content).width, 50);
    EXPECT_EQ(m.layers()[1].center.x(), 7);
    EXPECT_EQ(std::get<StickerModel::Words>(m.layers()[2].content).color, QColor(192, 57, 43));
    // Ten bytes are no label, so the base stays clear while the layers and the next lines are
    // still restored.
    EXPECT_EQ(m.base().pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(m.nextFrontLine(), 132);
    EXPECT_EQ(m.nextBackLine(), 29);
    EXPECT_EQ(m.tool(), StickerModel::Tool::Pen);
    EXPECT_TRUE(m.selected().isNull());
}

} // namespace
} // namespace vantrelle
