#pragma once

// A picture the user drags a file out of: each press may start one drag, which asks for the
// file only then. The drag carries the file's URL with the copy action; the file counts as
// handed over unless the drop was refused or went nowhere.
//
// On X11 the drag is over for the source at the button's release, right after the drop
// message; the receiver asks for the URL and opens the file only then, and Qt answers it from
// the drag object for as long as that lives (until the receiver says it has finished). So the
// drag object belongs to the application, not to this widget, which may go with its tile as
// soon as the file is handed over; and a handed-over file is never removed here.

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
    // Runs a drag to its end and gives the action the destination took: the desktop's drag,
    // unless a test stands in for the person dragging.
    void setRunner(std::function<Qt::DropAction(QDrag&)> run) { run_ = std::move(run); }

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
    std::function<void(const QString&)> unused_;
    std::function<Qt::DropAction(QDrag&)> run_;
    // The file of the drag under way or last ended.
    QString path_;
    QPoint pressedAt_;
    // A press starts at most one drag, and so makes at most one file.
    bool dragging_ = false;
    bool inDrag_ = false;
};

} // namespace vantrelle
