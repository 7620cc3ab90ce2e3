#pragma once

// The editable layers of a label, kept beside a disk so that its label can be edited again
// later: the base under the layers, where the next words go, and every layer. A draft is
// tied by SHA-256 to the exact label pixels it was applied with and counts only while the
// disk's label is still those pixels. Its file is a binary property list.

#include "core/Bytes.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrelle {

struct LabelDraft {
    // One layer. Ink layers carry `ink` and never move (centre 0, 0, angle 0, scale 1);
    // picture layers carry `picture` and `width`; words layers `words`, `size` and `color`.
    struct Item {
        double cx = 0;    // centre, label pixels
        double cy = 0;    // (y downward)
        double angle = 0; // radians, clockwise as the label is seen
        double scale = 1;
        std::optional<Bytes> ink;           // PNG of the layer's 320 x 320 surface, with alpha
        std::optional<Bytes> picture;       // PNG of the picture
        std::optional<double> width;        // of the picture at scale 1, label pixels
        std::optional<QString> words;       // as written
        std::optional<double> size;         // point size at scale 1
        std::optional<std::uint32_t> color; // 0xRRGGBB, sRGB

        bool operator==(const Item&) const = default;
    };

    Bytes labelHash;          // SHA-256 of the label pixels applied with this draft
    Bytes base;               // the base without its layers, as label pixels
    double nextFrontLine = 0; // top of the next words on the front
    double nextBackLine = 0;  // distance above the fold of the next words on the back flap
    std::vector<Item> layers; // bottom first

    bool operator==(const LabelDraft&) const = default;

    // The colour as 0xRRGGBB in sRGB, each component rounded half away from zero;
    // components outside 0...1 are clamped.
    static std::uint32_t rgb(const QColor& color);

    // Whether this draft was made with `labelPixels`: their SHA-256 equals `labelHash`.
    bool matches(ByteView labelPixels) const;

    // The draft file's bytes.
    Bytes encode() const;
    // The draft in a draft file's bytes; nothing when they are not a property list, a
    // required key is missing, any known key holds a value of the wrong type, or a number is
    // not finite or lies far outside what a label could use. Unknown keys are ignored.
    static std::optional<LabelDraft> decode(ByteView bytes);
};

} // namespace vantrelle
