/*
 * Keeps a label as a base image with a stack of layers over it. Pen strokes, words and pictures go
 * into layers, while fresh paper and edge words are painted straight into the base. flattened()
 * draws the stack on a copy of the base, and draft() saves the parts separately so that the
 * constructor can bring them back. An operation changes its state before it emits the matching
 * signals, and bump() raises the version for the label as a whole.
 */
#include "app/Label/StickerModel.h"

#include "app/Label/LabelArt.h"
#include "core/Format.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrelle {

namespace {

constexpr double side = Format::labelWidth;
// This and the next value must equal the initial nextFrontLine_ and nextBackLine_ in the class:
// writeFront() knows fresh paper by comparing with exactly this number.
constexpr double freshFrontLine = 85;
constexpr double freshBackLine = 5;
// The front's words start at 40 points on fresh paper and go on at 28; the back flap's
// are always 20.
constexpr double firstFrontSize = 40, frontSize = 28, backSize = 20;
constexpr double frontLeft = 14, backRight = 310;
// The back flap ends at row 58; its words keep 2 rows clear of the fold.
constexpr double backRoom = 56;
constexpr double thinPen = 3.2, thickPen = 8;
// Pictures are fitted into the front, below the edge strip.
constexpr double frontTop = Format::labelFrontFirstRow;
constexpr double frontHeight = Format::labelFrontRows;
constexpr int pictureLongest = 1024;
// Pointing within this many label pixels of a layer's edge still picks it up.
constexpr double hitSlack = 4;
// The paper shows at the first row of the edge strip, two pixels in.
constexpr std::size_t paperPixel = 3 * (Format::labelWidth * Format::labelEdgeFirstRow + 2);

// Red is in bits 16 to 23, green in 8 to 15, blue in the lowest 8: 0xFF8000 gives 255, 128, 0.
QColor unpacked(std::uint32_t rgb) {
    return QColor::fromRgb(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// A clear surface with `labelPixels` drawn on it when they are a whole label.
QImage surfaceOf(ByteView labelPixels) {
    QImage s = LabelArt::surface();
    if (const auto img = LabelArt::image(labelPixels)) LabelArt::drawUpright(s, *img);
    return s;
}

// Lines are broken at the scaled font size while the width limit stays fixed, so scaling words can
// change where they break. extent() measures at the same size, which keeps the box hit() tests in
// step with what is drawn here.
void drawWords(QPainter& p, const StickerModel::Layer& layer, const StickerModel::Words& w) {
    const double fs = w.size * layer.scale;
    const QFont font = LabelArt::wordsFont(fs);
    const QSizeF block = LabelArt::wordsSize(w.text, fs);
    const double lh = LabelArt::lineHeight(fs);
    const QStringList lines = LabelArt::lines(w.text, font, LabelArt::lineWidthLimit);
    p.save();
    p.translate(layer.center);
    p.rotate(qRadiansToDegrees(layer.angle));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double y = double(i) * lh - block.height() / 2;
        const double lw = LabelArt::width(lines[i], font);
        // Each line gets its own save and restore, or the shift and squeeze of a long word would
        // carry over to the lines after it.
        p.save();
        if (lw > LabelArt::lineWidthLimit) {
            // A single word wider than a line is squeezed into it.
            p.translate(-block.width() / 2, y);
            // A word twice as wide as the limit gets a factor of 0.5 and keeps its height. The
            // shift comes before the scale, so it is not squeezed too.
            p.scale(LabelArt::lineWidthLimit / lw, 1);
            LabelArt::drawText(p, QPointF(0, 0), lines[i], font, w.color);
        } else {
            LabelArt::drawText(p, QPointF(-block.width() / 2, y), lines[i], font, w.color);
        }
        p.restore();
    }
    p.restore();
}

void drawPicture(QPainter& p, const StickerModel::Layer& layer, const StickerModel::Picture& pic) {
    const QSizeF size = layer.extent();
    p.save();
    // Moving the origin to the centre before turning makes the layer turn about its own middle.
    p.translate(layer.center);
    p.rotate(qRadiansToDegrees(layer.angle));
    p.drawImage(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()),
                pic.image);
    p.restore();
}

} // namespace

QSizeF StickerModel::Layer::extent() const {
    if (const auto* pic = std::get_if<Picture>(&content)) {
        // A 400 by 300 image with width 200 at scale 1.5 is 300 wide and 300 * 300 / 400 = 225
        // high.
        const double w = pic->width * scale;
        const QSize px = pic->image.size();
        return {w, px.width() > 0 ? w * px.height() / px.width() : 0};
    }
    if (const auto* words = std::get_if<Words>(&content))
        return LabelArt::wordsSize(words->text, words->size * scale);
    return {side, side};
}

StickerModel::StickerModel(ByteView labelPixels, const std::optional<LabelDraft>& draft,
                           QObject* parent)
    : QObject(parent), base_(surfaceOf(labelPixels)), ink_(LabelArt::inks().front().color),
      paper_(LabelArt::papers().front().color) {
    // The paper is guessed from the label as it is, not matched to the palette.
    if (labelPixels.size() > paperPixel + 2)
        paper_ = QColor::fromRgb(labelPixels[paperPixel], labelPixels[paperPixel + 1],
                                 labelPixels[paperPixel + 2]);
    if (draft && draft->matches(labelPixels)) restore(*draft);
}

// Called from the constructor, so it sets the fields without signals. The draft's base replaces
// the one made from the label pixels: those already show the layers, which would otherwise appear
// twice.
void StickerModel::restore(const LabelDraft& draft) {
    base_ = surfaceOf(draft.base);
    nextFrontLine_ = draft.nextFrontLine;
    nextBackLine_ = draft.nextBackLine;
    std::vector<Layer> layers;
    for (const LabelDraft::Item& item : draft.layers) {
        // Ids are made anew because draft() stores none. The empty Ink only holds the place until
        // a branch below sets the content.
        Layer layer{QUuid::createUuid(), Ink{}, QPointF(item.cx, item.cy), item.angle, item.scale};
        std::optional<QImage> img;
        if (item.ink && (img = LabelArt::decode(*item.ink))) {
            QImage s = LabelArt::surface();
            LabelArt::drawUpright(s, *img);
            layer.content = Ink{s};
        } else if (item.picture && item.width && (img = LabelArt::decode(*item.picture)) &&
                   !img->isNull()) {
            layer.content = Picture{*img, *item.width};
        } else if (item.words && item.size && item.color) {
            layer.content = Words{*item.words, *item.size, unpacked(*item.color)};
        } else {
            continue; // nothing in it can be rebuilt
        }
        layers.push_back(std::move(layer));
    }
    layers_ = std::move(layers);
}

void StickerModel::setSelected(const QUuid& id) {
    if (id == selected_) return;
    selected_ = id;
    emit selectedChanged();
}

void StickerModel::setTool(Tool tool) {
    // Stands before the early return so that choosing the pen drops the selection even when the
    // pen is already the tool.
    if (tool == Tool::Pen) setSelected({});
    if (tool == tool_) return;
    tool_ = tool;
    emit toolChanged();
}

void StickerModel::setInk(const QColor& ink) {
    if (ink != ink_) {
        ink_ = ink;
        emit inkChanged();
    }
    // Outside the comparison, so that picking the current ink again still leads back to the pen.
    setTool(Tool::Pen);
}

void StickerModel::setThick(bool thick) {
    if (thick == thick_) return;
    thick_ = thick;
    emit thickChanged();
}

void StickerModel::setTurned(bool turned) {
    if (turned == turned_) return;
    turned_ = turned;
    emit turnedChanged();
}

void StickerModel::setLast(std::optional<QPointF> last) {
    if (last == last_) return;
    last_ = last;
    emit lastChanged();
}

void StickerModel::setNextFrontLine(double y) {
    nextFrontLine_ = y;
    emit nextFrontLineChanged();
}

void StickerModel::setNextBackLine(double y) {
    nextBackLine_ = y;
    emit nextBackLineChanged();
}

// Counts changes to the label's content. Selecting, switching tools or choosing an ink does not
// raise it.
void StickerModel::bump() {
    ++version_;
    emit versionChanged();
}

QImage StickerModel::flattened() const {
    QImage s = base_.copy();
    QPainter p(&s);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (const Layer& layer : layers_) {
        // Ink covers the whole label and ignores the layer's centre, angle and scale.
        if (const auto* ink = std::get_if<Ink>(&layer.content))
            p.drawImage(QRectF(0, 0, side, side), ink->surface);
        else if (const auto* pic = std::get_if<Picture>(&layer.content))
            drawPicture(p, layer, *pic);
        else
            drawWords(p, layer, std::get<Words>(layer.content));
    }
    return s;
}

LabelDraft StickerModel::draft(ByteView labelPixels) const {
    LabelDraft d;
    // The hash is of the finished label, not of the base; it ties the layers to the one label they
    // may be restored over.
    const Hash32 hash = sha256({labelPixels});
    d.labelHash.assign(hash.begin(), hash.end());
    d.base = LabelArt::pixels(base_);
    d.nextFrontLine = nextFrontLine_;
    d.nextBackLine = nextBackLine_;
    for (const Layer& layer : layers_) {
        LabelDraft::Item item;
        item.cx = layer.center.x();
        item.cy = layer.center.y();
        item.angle = layer.angle;
        item.scale = layer.scale;
        if (const auto* ink = std::get_if<Ink>(&layer.content)) {
            // A layer whose picture cannot be encoded is missing from the draft, though the
            // label still shows it.
            if (!(item.ink = LabelArt::png(ink->surface))) continue;
        } else if (const auto* pic = std::get_if<Picture>(&layer.content)) {
            if (!(item.picture = LabelArt::png(pic->image))) continue;
            item.width = pic->width;
        } else {
            const Words& w = std::get<Words>(layer.content);
            item.words = w.text;
            item.size = w.size;
            item.color = LabelDraft::rgb(w.color);
        }
        d.layers.push_back(std::move(item));
    }
    return d;
}

void StickerModel::draw(QPointF unit) {
    const QPointF p = unit * side;
    // Only the top layer is drawn into. A stroke made after a picture was added opens a new ink
    // layer, so it lies above that picture.
    if (layers_.empty() || !layers_.back().isInk()) {
        layers_.push_back(Layer{QUuid::createUuid(), Ink{LabelArt::surface()}, {}, 0, 1});
    }
    // With no previous point the segment starts and ends at `p`, which gives the dot below.
    const QPointF from = last_.value_or(p);
    {
        // The painter lives only in this block, so it has finished with the surface before
        // layersChanged lets others read it.
        QPainter painter(&std::get<Ink>(layers_.back().content).surface);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(ink_, thick_ ? thickPen : thinPen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A line of no length draws nothing, but a point under a round cap is a dot as wide
        // as the pen.
        if (from == p)
            painter.drawPoint(p);
        else
            painter.drawLine(from, p);
    }
    emit layersChanged();
    setLast(p);
    bump();
}

void StickerModel::freshPaper(const QColor& paper) {
    paper_ = paper;
    emit paperChanged();
    LabelArt::freshPaper(base_, paper);
    emit baseChanged();
    // While layersChanged is emitted, selected_ may still name a layer that is gone;
    // selectedLayer() then returns nothing.
    layers_.clear();
    emit layersChanged();
    setSelected({});
    setNextFrontLine(freshFrontLine);
    setNextBackLine(freshBackLine);
    bump();
}

void StickerModel::writeFront(const QString& text) {
    // On fresh paper the line is 85 and the words get 40 points. If that block is 48 high, the
    // next line is 85 + 48 + 4 = 137, and the words there get 28.
    const double size = nextFrontLine_ == freshFrontLine ? firstFrontSize : frontSize;
    const QSizeF block = LabelArt::wordsSize(text, size);
    add(Layer{QUuid::createUuid(), Words{text, size, ink_},
              QPointF(frontLeft + block.width() / 2, nextFrontLine_ + block.height() / 2), 0, 1});
    setNextFrontLine(nextFrontLine_ + block.height() + 4);
}

bool StickerModel::writeBack(const QString& text) {
    const QSizeF block = LabelArt::wordsSize(text, backSize);
    // With blocks 24 high, the first ends at 5 + 24 = 29 and the next line is 31; the second ends
    // at 55 and fits; a third, from 57 to 81, is refused.
    if (nextBackLine_ + block.height() > backRoom) return false;
    // Turned upside down, so that the words read upright once the flap is folded back.
    add(Layer{QUuid::createUuid(), Words{text, backSize, ink_},
              QPointF(backRight - block.width() / 2,
                      Format::labelEdgeFirstRow - nextBackLine_ - block.height() / 2),
              std::numbers::pi, 1});
    setNextBackLine(nextBackLine_ + block.height() + 2);
    return true;
}

// Edge words become part of the base, so they lie under every layer and cannot be selected or
// moved.
void StickerModel::writeEdge(const QString& text) {
    LabelArt::writeEdge(base_, text, paper_, ink_);
    emit baseChanged();
    bump();
}

void StickerModel::addPicture(const QImage& picture) {
    const QImage img = LabelArt::shrunk(picture, pictureLongest);
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) return;
    // The smaller factor lets the picture fit both ways with its aspect kept. The factor may
    // exceed 1, so a small picture is enlarged.
    const double w = img.width() * std::min(side / img.width(), frontHeight / img.height());
    add(Layer{QUuid::createUuid(), Picture{img, w}, QPointF(side / 2, frontTop + frontHeight / 2),
              0, 1});
}

// The id is read before the layer is moved away. The layer joins the stack before it is selected,
// so that a slot on selectedChanged can already find it.
void StickerModel::add(Layer layer) {
    const QUuid id = layer.id;
    layers_.push_back(std::move(layer));
    emit layersChanged();
    setSelected(id);
    setTool(Tool::Move);
    bump();
}

// Returns a copy; changing it leaves the label as it was, so changes go through update().
std::optional<StickerModel::Layer> StickerModel::selectedLayer() const {
    if (selected_.isNull()) return std::nullopt;
    const auto it = std::find_if(layers_.begin(), layers_.end(),
                                 [&](const Layer& l) { return l.id == selected_; });
    if (it == layers_.end()) return std::nullopt;
    return *it;
}

// Searches from the top of the stack down and passes over ink, which would otherwise catch every
// point on the label.
QUuid StickerModel::hit(QPointF point) const {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (it->isInk()) continue;
        const QPointF d = point - it->center;
        const double s = std::sin(it->angle), c = std::cos(it->angle);
        // The point in the layer's own, unturned frame.
        const double u = d.x() * c + d.y() * s;
        // Turns the offset back by the layer's angle. At a quarter turn, a point 10 pixels below
        // the centre gives u = 10 and v = 0: it lies along the layer's width.
        const double v = d.y() * c - d.x() * s;
        const QSizeF size = it->extent();
        // A layer 100 by 20 is hit up to 54 pixels from its centre along its width and 14 along
        // its height.
        if (std::abs(u) <= size.width() / 2 + hitSlack &&
            std::abs(v) <= size.height() / 2 + hitSlack)
            return it->id;
    }
    return {};
}

// `change` works on the layer in place and must not add or remove layers, since its reference
// points into the vector.
void StickerModel::update(const QUuid& id, const std::function<void(Layer&)>& change) {
    if (id.isNull()) return;
    const auto it =
        std::find_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.id == id; });
    if (it == layers_.end()) return;
    change(*it);
    emit layersChanged();
    bump();
}

void StickerModel::removeSelected() {
    if (!selected_.isNull()) {
        std::erase_if(layers_, [&](const Layer& l) { return l.id == selected_; });
        emit layersChanged();
    }
    setSelected({});
    bump();
}

} // namespace vantrelle
