#pragma once

// A label while it is being edited: the label as it was opened, burnt into a base surface,
// and above it a stack of layers that stay editable (pen ink, pictures, words). The label
// editor reads its fields, calls its operations and redraws when a field changes; there is
// no undo. Coordinates are label pixels (origin top-left, y downward), except the pen's
// input point, which is a fraction of the label.
//
// Main thread only.

#include "app/Label/LabelDraft.h"
#include "core/Bytes.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vantrelle {

class StickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage base READ base NOTIFY baseChanged)
    Q_PROPERTY(std::vector<vantrelle::StickerModel::Layer> layers READ layers NOTIFY layersChanged)
    Q_PROPERTY(QUuid selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(Tool tool READ tool WRITE setTool NOTIFY toolChanged)
    Q_PROPERTY(int version READ version NOTIFY versionChanged)
    Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY inkChanged)
    Q_PROPERTY(QColor paper READ paper NOTIFY paperChanged)
    Q_PROPERTY(bool thick READ thick WRITE setThick NOTIFY thickChanged)
    Q_PROPERTY(bool turned READ turned WRITE setTurned NOTIFY turnedChanged)
    Q_PROPERTY(double nextFrontLine READ nextFrontLine NOTIFY nextFrontLineChanged)
    Q_PROPERTY(double nextBackLine READ nextBackLine NOTIFY nextBackLineChanged)
    Q_PROPERTY(std::optional<QPointF> last READ last WRITE setLast NOTIFY lastChanged)

  public:
    enum class Tool { Pen, Move };
    Q_ENUM(Tool)

    // Pen strokes on a label surface of their own, clear where nothing was drawn.
    struct Ink {
        QImage surface;
    };
    // A picture and its width in label pixels at scale 1; its height follows its aspect.
    struct Picture {
        QImage image;
        double width = 0;
    };
    // Words as written, their point size at scale 1 and their colour.
    struct Words {
        QString text;
        double size = 0;
        QColor color;
    };
    using Content = std::variant<Ink, Picture, Words>;

    struct Layer {
        QUuid id; // made at random with the layer, never changed
        Content content;
        QPointF center;   // label pixels; ink layers stay at (0, 0)
        double angle = 0; // radians, clockwise as the label is seen
        double scale = 1;

        bool isInk() const { return std::holds_alternative<Ink>(content); }
        // The layer's width and height in label pixels at its current scale.
        QSizeF extent() const;
    };

    // The model of `labelPixels` (a clear base unless exactly 307,200 bytes), with the
    // layers of `draft` when it was made with exactly these pixels.
    explicit StickerModel(ByteView labelPixels, const std::optional<LabelDraft>& draft = {},
                          QObject* parent = nullptr);

    const QImage& base() const { return base_; }
    const std::vector<Layer>& layers() const { return layers_; }
    // The selected layer's id; null when nothing is selected.
    QUuid selected() const { return selected_; }
    Tool tool() const { return tool_; }
    int version() const { return version_; }
    const QColor& ink() const { return ink_; }
    const QColor& paper() const { return paper_; }
    bool thick() const { return thick_; }
    bool turned() const { return turned_; }
    double nextFrontLine() const { return nextFrontLine_; }
    double nextBackLine() const { return nextBackLine_; }
    std::optional<QPointF> last() const { return last_; }

    void setSelected(const QUuid& id);
    // Choosing the pen puts down whatever was selected.
    void setTool(Tool tool);
    // Choosing an ink also chooses the pen.
    void setInk(const QColor& ink);
    void setThick(bool thick);
    void setTurned(bool turned);
    // The editor clears it when a pen stroke ends.
    void setLast(std::optional<QPointF> last);

    // A new label surface with the base and every layer drawn on it, bottom up.
    QImage flattened() const;
    // The draft to store beside `labelPixels`, the label about to be applied.
    LabelDraft draft(ByteView labelPixels) const;

    // One pen segment from the previous point of the stroke to `unit` (fractions of the
    // label, y downward), into the top layer when it is ink, else into a new ink layer.
    void draw(QPointF unit);
    // Starts over on fresh `paper`: the base is repainted with its guide lines, every layer
    // and written line is gone.
    void freshPaper(const QColor& paper);
    void writeFront(const QString& text);
    // False, changing nothing, when the back flap has no room for the text.
    bool writeBack(const QString& text);
    // Writes along the edge strip of the base, replacing what was there.
    void writeEdge(const QString& text);
    void addPicture(const QImage& picture);

    std::optional<Layer> selectedLayer() const;
    // The topmost picture or words layer under `point`; null when there is none.
    QUuid hit(QPointF point) const;
    // Applies `change` to the layer with `id`; nothing happens when there is none.
    void update(const QUuid& id, const std::function<void(Layer&)>& change);
    void removeSelected();

  signals:
    void baseChanged();
    void layersChanged();
    void selectedChanged();
    void toolChanged();
    void versionChanged();
    void inkChanged();
    void paperChanged();
    void thickChanged();
    void turnedChanged();
    void nextFrontLineChanged();
    void nextBackLineChanged();
    void lastChanged();

  private:
    void restore(const LabelDraft& draft);
    void add(Layer layer);
    void bump();
    void setNextFrontLine(double y);
    void setNextBackLine(double y);

    QImage base_;
    std::vector<Layer> layers_;
    QUuid selected_;
    Tool tool_ = Tool::Pen;
    int version_ = 0;
    QColor ink_;
    QColor paper_;
    bool thick_ = false;
    bool turned_ = false;
    double nextFrontLine_ = 85;
    double nextBackLine_ = 5;
    std::optional<QPointF> last_;
};

} // namespace vantrelle
