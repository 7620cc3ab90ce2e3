#include "app/Label/LabelDraft.h"

#include "platform/plist/Plist.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrelle {

namespace {

using plist::Value;

std::uint32_t component(float c) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(double(c), 0.0, 1.0) * 255.0));
}

Value text(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return Value(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// A failed read of a field: the whole draft is refused.
struct Refused {};

// The property list reader holds a value referenced from many places once, but a draft
// copies it for every place: a small file whose layers all refer to one large picture
// would otherwise unfold into gigabytes. Our own files share nothing, so their copies
// never outgrow the file; the slack is for other writers, which store equal values once.
class Budget {
  public:
    explicit Budget(std::size_t fileSize) : left_(8 * std::uint64_t{fileSize} + 65536) {}
    void charge(std::uint64_t n) {
        if (n > left_) throw Refused{};
        left_ -= n;
    }

  private:
    std::uint64_t left_;
};

// What one layer costs beyond the bytes it holds.
constexpr std::uint64_t itemCost = 64;

const Value& required(const Value& dict, std::string_view key) {
    const Value* v = dict.find(key);
    if (!v) throw Refused{};
    return *v;
}

double real(const Value& v) {
    if (!v.real()) throw Refused{};
    return *v.real();
}

// A damaged draft must not make drawing run away (a font of 10^300 points, a picture
// scaled to nothing), so every number is held to what a label could ever use: positions
// within a million pixels of the label, turns within a million radians (they add up and
// are never wrapped), and sizes far beyond what the editor makes but short of absurd.
constexpr double farthest = 1e6;
constexpr double mostTurned = 1e6;
constexpr double smallestScale = 0.01, largestScale = 10;
constexpr double smallestSize = 1, largestSize = 1000;
constexpr double narrowest = 0.01, widest = 100000;

double within(double v, double lowest, double highest) {
    if (!std::isfinite(v) || v < lowest || v > highest) throw Refused{};
    return v;
}

double position(const Value& v) {
    return within(real(v), -farthest, farthest);
}

const Bytes& data(const Value& v) {
    if (!v.data()) throw Refused{};
    return *v.data();
}

template <typename T, typename Read>
std::optional<T> optional(const Value& dict, std::string_view key, Read read) {
    const Value* v = dict.find(key);
    if (!v) return std::nullopt;
    return read(*v);
}

LabelDraft::Item item(const Value& v, Budget& budget) {
    if (!v.dictionary()) throw Refused{};
    budget.charge(itemCost);
    LabelDraft::Item it;
    it.cx = position(required(v, "cx"));
    it.cy = position(required(v, "cy"));
    it.angle = within(real(required(v, "angle")), -mostTurned, mostTurned);
    it.scale = within(real(required(v, "scale")), smallestScale, largestScale);
    const auto copy = [&](const Value& d) {
        budget.charge(data(d).size());
        return data(d);
    };
    it.ink = optional<Bytes>(v, "ink", copy);
    it.picture = optional<Bytes>(v, "picture", copy);
    it.width = optional<double>(v, "width",
                                [](const Value& w) { return within(real(w), narrowest, widest); });
    it.words = optional<QString>(v, "words", [&](const Value& w) {
        if (!w.string()) throw Refused{};
        const std::string& s = *w.string();
        budget.charge(2 * s.size());
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    });
    it.size = optional<double>(
        v, "size", [](const Value& z) { return within(real(z), smallestSize, largestSize); });
    it.color = optional<std::uint32_t>(v, "color", [](const Value& c) {
        const std::int64_t* n = c.integer();
        if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) throw Refused{};
        return static_cast<std::uint32_t>(*n);
    });
    return it;
}

} // namespace

std::uint32_t LabelDraft::rgb(const QColor& color) {
    // Every colour Qt holds outside the extended range is already sRGB; converting to the
    // plain RGB form only changes how it is written down.
    const QColor c = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return component(c.redF()) << 16 | component(c.greenF()) << 8 | component(c.blueF());
}

bool LabelDraft::matches(ByteView labelPixels) const {
    const Hash32 digest = sha256({labelPixels});
    return std::equal(digest.begin(), digest.end(), labelHash.begin(), labelHash.end());
}

Bytes LabelDraft::encode() const {
    plist::Array items;
    items.reserve(layers.size());
    for (const Item& it : layers) {
        plist::Dictionary d{{"cx", Value(it.cx)},
                            {"cy", Value(it.cy)},
                            {"angle", Value(it.angle)},
                            {"scale", Value(it.scale)}};
        if (it.ink) d.emplace("ink", Value(*it.ink));
        if (it.picture) d.emplace("picture", Value(*it.picture));
        if (it.width) d.emplace("width", Value(*it.width));
        if (it.words) d.emplace("words", text(*it.words));
        if (it.size) d.emplace("size", Value(*it.size));
        if (it.color) d.emplace("color", Value(static_cast<std::int64_t>(*it.color)));
        items.emplace_back(std::move(d));
    }
    return plist::write(Value(plist::Dictionary{
        {"labelHash", Value(labelHash)},
        {"base", Value(base)},
        {"nextFrontLine", Value(nextFrontLine)},
        {"nextBackLine", Value(nextBackLine)},
        {"layers", Value(std::move(items))},
    }));
}

std::optional<LabelDraft> LabelDraft::decode(ByteView bytes) {
    try {
        const Value root = plist::read(bytes);
        if (!root.dictionary()) return std::nullopt;
        Budget budget(bytes.size());
        LabelDraft draft;
        draft.labelHash = data(required(root, "labelHash"));
        draft.base = data(required(root, "base"));
        draft.nextFrontLine = position(required(root, "nextFrontLine"));
        draft.nextBackLine = position(required(root, "nextBackLine"));
        const plist::Array* layers = required(root, "layers").array();
        if (!layers) return std::nullopt;
        for (const Value& v : *layers) draft.layers.push_back(item(v, budget));
        return draft;
    } catch (const plist::Error&) {
        return std::nullopt;
    } catch (const Refused&) {
        return std::nullopt;
    }
}

} // namespace vantrelle
