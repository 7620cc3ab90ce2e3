#pragma once
#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Caddy/CaddyDisk.h"
#include "app/Caddy/CaddyInput.h"
#include "app/Caddy/CaddyViewState.h"
#include "platform/system/FreedMemory.h"

class QLabel;
class QMenu;
class QPushButton;

namespace vantrelle {

class CaddyHost;
class CaddyScene;
namespace scene {
class Renderer;
}

// The caddy as the main window shows it: the 3D case with the host's disks, drawn through the
// scene renderer, with a lid button and a one-line hint over it. It turns the mouse, the keys,
// right clicks and drops into the scene's gestures and reports to the host. Frames are drawn
// only while something moves. Main thread only.
class CaddyView : public QOpenGLWidget {
    Q_OBJECT

  public:
    // The desk and background by appearance, 0xRRGGBB.
    static constexpr std::uint32_t darkColor = 0x1A1B1E, lightColor = 0xD8D2C4;

    // Builds the scene from the models; throws scene::SceneError when a model cannot be read.
    using Loader = std::function<std::unique_ptr<CaddyScene>()>;

    // The models load once the event loop runs (through `load`, by default from the
    // application's resources); until then only the background shows.
    explicit CaddyView(CaddyHost& host, QWidget* parent = nullptr, Loader load = {});
    ~CaddyView() override;

    // The disks to show, front first. Call it again whenever the disks or the host's
    // selection change: the scene takes a list that differs in any id, label or shell, and a
    // selection in range that differs from its own.
    void setDisks(std::vector<CaddyDisk> disks);
    // Animations jump to their ends. At first the desktop's own choice.
    void setReduceMotion(bool reduce);
    // The part of the view the host covers with a widget of its own, in the view's
    // coordinates; empty for none. A parked disk rests clear of it, wholly in sight.
    void setCovered(const QRect& covered);

    CaddyViewState& state() { return state_; }
    // The context menu last opened, while it exists.
    QMenu* contextMenu() const { return menu_.get(); }
    // Whether the view has drawn all it means to: no frame asked for and not yet drawn, the
    // scene settled, and no timer running that would change it. At rest, the view draws again
    // only for new input, a change from the host or the window system asking.
    bool atRest() const;

  protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Watches the application's windows coming on screen.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs the input's delayed work on the main thread; whatever the work changed is drawn.
    class Timer : public CaddyInput::Timer {
      public:
        Timer(QObject* owner, std::function<void()> changed);
        std::chrono::milliseconds doubleClickInterval() const override;
        void start(std::chrono::milliseconds delay, std::function<void()> work) override;
        void cancel() override;
        bool active() const { return timer_.isActive(); }

      private:
        QTimer timer_;
        std::function<void()> work_;
        std::function<void()> changed_;
    };
    class Gestures;

    void load();
    void attach(std::unique_ptr<CaddyScene> scene);
    void sync();
    // Moves where a parked disk rests clear of the covered part.
    void placePark();
    // Applies the host's selection when it is in range and differs from the scene's.
    void takeSelection();
    // Calls the host with a report of the scene's.
    template <typename Call> void report(Call call);
    bool dark() const;
    void applyColors();
    void showMenu(QPoint at);
    void releaseGl();
    void animate();
    // Every frame the view asks for goes through here, so that it knows one is due.
    void requestFrame();
    // Holds freed memory back while the view moves or a press on it may move it: a give-back
    // would hold up its frames.
    void noteWork();
    void refreshOverlay();

    CaddyHost& host_;
    Loader loader_;
    CaddyViewState state_;
    std::vector<CaddyDisk> disks_;
    QRect covered_;
    bool reduceMotion_ = false;
    std::unique_ptr<CaddyScene> scene_;
    std::unique_ptr<Gestures> gestures_;
    Timer timer_;
    CaddyInput input_;
    std::unique_ptr<scene::Renderer> renderer_;
    QTimer opening_;
    // A window of the application shown and not yet drawn: the next frame waits until it is,
    // so that it is drawn as soon as it is on screen rather than after a frame that may take
    // long, or until `awaitLimit_` runs out, for a window the desktop does not show.
    QPointer<QWidget> awaited_;
    // Whether the buffer holds a frame drawn at the view's present size, which stays on screen
    // while a frame waits.
    bool drawn_ = false;
    QTimer awaitLimit_;
    QElapsedTimer clock_;
    // Reports to the host under way, and whether its selection is to be read after them.
    int reporting_ = 0;
    bool selectionDue_ = false;
    bool animating_ = false;
    bool frameDue_ = false;
    bool pressed_ = false;
    std::optional<system::WorkUnderWay> work_;
    int clickCount_ = 1;
    std::unique_ptr<QMenu> menu_;
    QPushButton* lidButton_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* failure_ = nullptr;
};

} // namespace vantrelle
