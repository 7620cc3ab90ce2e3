#pragma once

// A picture the user drags a file out of: each press may start one drag, which asks for the
// file only then. The drag carries the file's URL with the copy action; the file counts as
// handed over once the destination has said that it took the drop, and a drop it refused, or
// one that went nowhere, leaves it where it was.
//
// On X11 the drag is over for the source at the button's release, right after the drop
// message; the receiver asks for the URL and opens the file only then, and Qt answers it from
// the drag object for as long as that lives (until the receiver says it has finished, which is
// also when it says whether it took the drop). So the drag object belongs to the application,
// not to this widget, which may go with its tile while the receiver is at work; what the
// answer sets off does not need the widget, and a handed-over file is never removed here.

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>

class QDrag;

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
    // Removes a file made for a drag that nothing took.
    void setUnused(std::function<void(const QString&)> unused) { unused_ = std::move(unused); }
    // Runs a drag until the person lets go, and gives `answered` whether the destination took
    // it: at once, later or never, as the destination answers. The desktop's drag, unless a
    // test stands in for the person dragging and the program dropped on.
    using Runner = std::function<void(QDrag&, std::function<void(bool taken)> answered)>;
    void setRunner(Runner run) { run_ = std::move(run); }

    // Whether a drag is under way right now.
    bool inDrag() const { return inDrag_; }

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
    std::function<void(const QString&)> unused_;
    Runner run_;
    QPoint pressedAt_;
    // A press starts at most one drag, and so makes at most one file.
    bool dragging_ = false;
    bool inDrag_ = false;
};

} // namespace vantrelle
