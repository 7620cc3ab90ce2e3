#pragma once

// A picture the user drags a file out of: each press may start one drag, which asks for the
// file only then. The drag carries the file's URL with the copy action; the file counts as
// handed over unless the drop was refused or went nowhere.

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace vantrelle {

class DragSource final : public QWidget {
    Q_OBJECT
  public:
    explicit DragSource(QWidget* parent = nullptr);

    // Drawn to fit, centred; also the picture the drag carries.
    void setImage(const QImage& image);
    // Makes the file to drag and gives its path; throws when it cannot.
    void setFile(std::function<QString()> file) { file_ = std::move(file); }
    void setHandedOver(std::function<void()> handedOver) { handedOver_ = std::move(handedOver); }

    // Whether a drag is under way right now.
    bool inDrag() const { return inDrag_; }
    // Ends a drag with the action the destination took.
    void ended(Qt::DropAction action);

  Q_SIGNALS:
    // A drag has ended, whatever its outcome.
    void dragEnded();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QImage image_;
    std::function<QString()> file_;
    std::function<void()> handedOver_;
    QPoint pressedAt_;
    // A press starts at most one drag, and so makes at most one file.
    bool dragging_ = false;
    bool inDrag_ = false;
};

} // namespace vantrelle
