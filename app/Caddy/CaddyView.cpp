#include "app/Caddy/CaddyView.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QStyleHints>
#include <QSurfaceFormat>
#include <QVBoxLayout>

#include "app/Caddy/CaddyDrop.h"
#include "app/Caddy/CaddyHost.h"
#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"
#include "platform/desktop/ReducedMotion.h"
#include "platform/scene/Renderer.h"
#include "platform/scene/SceneError.h"
#include "platform/system/FreedMemory.h"

namespace vantrelle {

namespace {

// The level, in millimetres above the desk, at which a parked disk is carried over the case.
constexpr float carryingLevel = 45;
constexpr std::chrono::milliseconds lidDelay{900};
// How long the caddy waits for a window of the application to come on screen before it draws
// again: a desktop that maps a window takes a few milliseconds.
constexpr std::chrono::milliseconds awaitedWindowLimit{1000};
// Points kept between a parked disk and a widget laid over the view.
constexpr qreal parkMargin = 8;

const char* const failureText = "The disk model could not be loaded.";
const char* const holdingHint =
    "Drag to turn it, or into the top right corner to move it. Drag the shutter to slide it "
    "open. Click it to turn it over, anywhere else to put it back.";
const char* const asideHint = "Flip to where it should go, then drag it from the corner into the "
                              "case. Or take out another disk and it goes back where it was.";
const char* const browsingHint =
    "Drag across the case to flip through it. Click a disk to take it out.";

CaddyInput::Point pointOf(const QPointF& p) {
    return {float(p.x()), float(p.y())};
}

QColor colorOf(std::uint32_t rgb) {
    return QColor(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff));
}

} // namespace

// The input rules' view of the scene.
class CaddyView::Gestures : public CaddyInput::Scene {
  public:
    explicit Gestures(CaddyScene& scene) : s(scene) {}

    int count() const override { return int(s.disks.size()); }
    int selection() const override { return s.selection; }
    bool holding() const override { return s.held.has_value(); }
    bool aside() const override { return s.aside.has_value(); }
    bool holds(int index) const override {
        return s.held && index >= 0 && index < count() &&
               s.disks[std::size_t(index)].id == s.held->id;
    }
    bool parking() const override { return s.parking; }
    void setParking(bool parking) override { s.parking = parking; }
    void setAspect(float aspect) override { s.setAspect(aspect); }
    void select(int index) override { s.select(index); }
    void pickUp(int index) override { s.pickUp(index); }
    void putBack() override {
        s.held.reset();
        s.onPutBack();
    }
    void turnHeld(float dx, float dy) override { s.turnHeld(dx, dy); }
    void flipHeld() override { s.flipHeld(); }
    bool grabShutter(float x, float y) override { return s.grabShutter(x, y); }
    void slideShutter(float dx, float viewHeight) override { s.slideShutter(dx, viewHeight); }
    void releaseShutter() override {
        if (s.held) s.held->holdingShutter = false;
    }
    void tap(float x, float y) override { s.tap(x, y); }
    std::optional<int> diskAt(float x, float y) override { return s.diskAt(x, y); }
    bool touchesHeld(float x, float y) override { return s.touchesHeld(x, y); }
    bool touchesHeldLabel(float x, float y) override { return s.touchesHeldLabel(x, y); }
    void setAside() override { s.setAside(); }
    bool grabAside(float x, float y) override { return s.grabAside(x, y); }
    void carry(float x, float y) override {
        if (!s.aside) return;
        if (auto p = s.pointOnLevel(carryingLevel, x, y)) s.carried = p;
    }
    void stopCarrying() override { s.carried.reset(); }
    void dropAside(float x, float y) override { s.dropAside(x, y); }

  private:
    CaddyScene& s;
};

CaddyView::Timer::Timer(QObject* owner, std::function<void()> changed)
    : timer_(owner), changed_(std::move(changed)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, owner, [this] {
        if (auto work = std::move(work_)) {
            work();
            changed_();
        }
    });
}

std::chrono::milliseconds CaddyView::Timer::doubleClickInterval() const {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void CaddyView::Timer::start(std::chrono::milliseconds delay, std::function<void()> work) {
    work_ = std::move(work);
    timer_.start(delay);
}

void CaddyView::Timer::cancel() {
    timer_.stop();
    work_ = nullptr;
}

CaddyView::CaddyView(CaddyHost& host, QWidget* parent, Loader load)
    : QOpenGLWidget(parent), host_(host), loader_(std::move(load)),
      reduceMotion_(desktop::reducedMotion()), timer_(this, [this] { animate(); }),
      input_(timer_, [this] { host_.onEditLabel(); }) {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    // The renderer multisamples in buffers of its own, so that it can keep them between
    // frames and leave it out while most of the picture moves.
    format.setSamples(0);
    setFormat(format);
    // A frame held back for a window being shown leaves the last one on screen, so the buffer
    // keeps it: by default it is cleared before each paintGL, which shows the bare desk colour
    // wherever the window system asks the view to be drawn meanwhile.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAutoFillBackground(false);

    lidButton_ = new QPushButton(this);
    lidButton_->setFocusPolicy(Qt::TabFocus);
    connect(lidButton_, &QPushButton::clicked, this, [this] {
        if (!scene_) return;
        scene_->setLid(!state_.lidOpen());
        animate();
    });
    hint_ = new QLabel(this);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont caption = hint_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    hint_->setFont(caption);
    failure_ = new QLabel(tr(failureText), this);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(lidButton_);
    auto* layers = new QVBoxLayout(this);
    layers->setContentsMargins(8, 8, 8, 8);
    layers->addLayout(top);
    layers->addStretch();
    layers->addWidget(failure_);
    layers->addStretch();
    layers->addWidget(hint_);

    for (auto signal : {&CaddyViewState::readyChanged, &CaddyViewState::failedChanged,
                        &CaddyViewState::lidOpenChanged, &CaddyViewState::holdingChanged,
                        &CaddyViewState::asideChanged})
        connect(&state_, signal, this, &CaddyView::refreshOverlay);
    refreshOverlay();
    applyColors();

    opening_.setSingleShot(true);
    connect(&opening_, &QTimer::timeout, this, [this] {
        if (!scene_ || scene_->lidOpen) return;
        scene_->setLid(true);
        animate();
    });
    QMetaObject::invokeMethod(this, &CaddyView::load, Qt::QueuedConnection);

    awaitLimit_.setSingleShot(true);
    awaitLimit_.setInterval(awaitedWindowLimit);
    connect(&awaitLimit_, &QTimer::timeout, this, [this] {
        awaited_ = nullptr;
        if (frameDue_) update();
    });
    qApp->installEventFilter(this);
}

CaddyView::~CaddyView() {
    releaseGl();
    // The base class destroys the context after this part of the view is gone: its
    // aboutToBeDestroyed must no longer reach releaseGl.
    if (QOpenGLContext* gl = context()) disconnect(gl, nullptr, this, nullptr);
    input_.attach(nullptr);
}

void CaddyView::setDisks(std::vector<CaddyDisk> disks) {
    disks_ = std::move(disks);
    sync();
}

void CaddyView::setReduceMotion(bool reduce) {
    reduceMotion_ = reduce;
    sync();
}

void CaddyView::load() {
    std::unique_ptr<CaddyScene> scene;
    try {
        if (loader_) {
            scene = loader_();
        } else {
            auto model = CaddyModel::load();
            auto caseModel = CaddyModel::loadCase();
            scene = std::make_unique<CaddyScene>(model, caseModel, CaddyModel::environment());
        }
    } catch (const scene::SceneError&) {
        state_.setFailed(true);
        return;
    }
    if (scene) attach(std::move(scene));
}

void CaddyView::attach(std::unique_ptr<CaddyScene> scene) {
    scene_ = std::move(scene);
    CaddyScene& s = *scene_;
    s.reduceMotion = reduceMotion_;
    s.setDeskColor(dark() ? darkColor : lightColor);
    // The scene lives inside the view, so its callbacks never outlive it.
    s.onSelect = [this](int i) { report([&] { host_.setSelection(i); }); };
    s.onPickUp = [this](int i) {
        state_.setHolding(true);
        report([&] { host_.onPickUp(i); });
    };
    s.onPutBack = [this] {
        state_.setHolding(false);
        report([&] { host_.onPutBack(); });
    };
    s.onLidChange = [this](bool open) { state_.setLidOpen(open); };
    s.onAsideChange = [this](bool aside) { state_.setAside(aside); };
    s.onReorder = [this](const std::vector<std::string>& ids) {
        report([&] { host_.onReorder(ids); });
    };
    s.setDisks(disks_, true, host_.selection());
    gestures_ = std::make_unique<Gestures>(s);
    input_.attach(gestures_.get());
    placePark();
    state_.setScene(scene_.get());
    state_.setReady(true);
    if (reduceMotion_) {
        if (!s.lidOpen) s.setLid(true);
        s.step(1);
    } else {
        // The case is shown closed and opens shortly after.
        opening_.start(lidDelay);
    }
    animate();
}

void CaddyView::sync() {
    applyColors();
    if (scene_) {
        CaddyScene& s = *scene_;
        s.reduceMotion = reduceMotion_;
        s.setDeskColor(dark() ? darkColor : lightColor);
        if (s.disks != disks_) s.setDisks(disks_, false, std::nullopt);
        if (reporting_ == 0) {
            takeSelection();
        } else if (!selectionDue_) {
            // The host answers a report of the scene's before the scene has told it the
            // selection that goes with it (a dropped disk's new index comes after the new
            // order): its selection is read once the scene's operation is over.
            selectionDue_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    selectionDue_ = false;
                    if (scene_) takeSelection();
                },
                Qt::QueuedConnection);
        }
    }
    animate();
}

void CaddyView::takeSelection() {
    const int wanted = host_.selection();
    if (wanted != scene_->selection && wanted >= 0 && wanted < int(disks_.size()))
        scene_->select(wanted);
}

template <typename Call> void CaddyView::report(Call call) {
    ++reporting_;
    // A host that throws leaves the view able to take its selection again.
    struct Done {
        int& depth;
        ~Done() { --depth; }
    } done{reporting_};
    call();
}

bool CaddyView::dark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

void CaddyView::applyColors() {
    if (!hint_) return; // a palette change while the overlay is being made
    const bool isDark = dark();
    for (QLabel* label : {hint_, failure_}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText,
                   isDark ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 150));
        label->setPalette(p);
    }
}

void CaddyView::refreshOverlay() {
    const bool failed = state_.failed(), ready = state_.ready() && !failed;
    failure_->setVisible(failed);
    lidButton_->setVisible(ready);
    hint_->setVisible(ready);
    lidButton_->setText(state_.lidOpen() ? tr("Close the lid") : tr("Open the lid"));
    hint_->setText(state_.holding() ? tr(holdingHint)
                   : state_.aside() ? tr(asideHint)
                                    : tr(browsingHint));
}

void CaddyView::animate() {
    if (!animating_) {
        animating_ = true;
        clock_.start();
    }
    requestFrame();
}

void CaddyView::requestFrame() {
    frameDue_ = true;
    if (!awaited_) update();
    noteWork();
}

void CaddyView::noteWork() {
    // A view that is not on screen draws nothing, and its frames wait until it is shown again.
    const bool working =
        (frameDue_ || animating_ || pressed_) && isVisible() && !window()->isMinimized();
    if (working && !work_)
        work_.emplace();
    else if (!working)
        work_.reset();
}

bool CaddyView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        // Its show event comes before the window is mapped, and it is drawn once it is exposed.
        auto* shown = static_cast<QWidget*>(watched);
        const Qt::WindowType type = shown->windowType();
        if (shown->isWindow() && shown != window() && (type == Qt::Dialog || type == Qt::Window)) {
            awaited_ = shown;
            awaitLimit_.start();
        }
    } else if (event->type() == QEvent::Paint && awaited_ && watched == awaited_.data()) {
        // The frame asked for meanwhile comes once this drawing is done and on screen.
        awaited_ = nullptr;
        awaitLimit_.stop();
        if (frameDue_) update();
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

bool CaddyView::atRest() const {
    return !frameDue_ && !animating_ && (!scene_ || scene_->settled()) && !opening_.isActive() &&
           !timer_.active();
}

void CaddyView::initializeGL() {
    drawn_ = false;
    try {
        renderer_ = std::make_unique<scene::Renderer>();
    } catch (const scene::SceneError&) {
        renderer_.reset(); // the view shows its background only
    }
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CaddyView::releaseGl,
            Qt::UniqueConnection);
}

void CaddyView::releaseGl() {
    if (!renderer_) return;
    // GPU objects go with the context they were made in, which must be current.
    makeCurrent();
    renderer_.reset();
    doneCurrent();
}

void CaddyView::paintGL() {
    // A frame already asked for when a window was shown leaves the last one on screen and is
    // drawn after that window: it is the frame the window would wait for.
    if (awaited_ && drawn_) return;
    frameDue_ = false;
    drawn_ = true;
    const QColor background = colorOf(dark() ? darkColor : lightColor);
    if (!renderer_ || !scene_) {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(background.redF(), background.greenF(), background.blueF(), 1);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        animating_ = false;
        noteWork();
        return;
    }
    // A frame that took longer than a step may advance catches up in several steps: the
    // animations keep their durations however long the frames take to draw.
    const float dt = animating_ ? float(clock_.restart()) / 1000 : 0;
    scene_->advance(dt);
    const qreal ratio = devicePixelRatioF();
    const scene::RenderTarget target{defaultFramebufferObject(), int(width() * ratio),
                                     int(height() * ratio), false};
    bool finished = true;
    try {
        finished =
            renderer_->renderView(*scene_->root, *scene_->camera, target,
                                  {float(background.redF()), float(background.greenF()),
                                   float(background.blueF()), 1}) == scene::Renderer::Quality::full;
    } catch (const scene::SceneError&) {
        // A failed frame leaves the last one on screen; the next change draws again.
    }
    // Nothing is drawn again once every animated value has arrived and the picture drawn
    // cheaply while it moved has been finished.
    if (scene_->settled()) {
        if (!finished)
            requestFrame();
        else // at rest: the labels gone from sight and what the movement drew are freed
            system::giveBackFreedMemory();
        animating_ = false;
        noteWork();
    } else {
        if (!animating_) clock_.start();
        animating_ = true;
        requestFrame();
    }
}

void CaddyView::resizeEvent(QResizeEvent* event) {
    // The buffer is made anew at the new size, with no frame in it to keep.
    drawn_ = false;
    QOpenGLWidget::resizeEvent(event);
    input_.resize(float(width()), float(height()));
    placePark();
    animate();
}

void CaddyView::setCovered(const QRect& covered) {
    if (covered == covered_) return;
    covered_ = covered;
    placePark();
    animate();
}

void CaddyView::placePark() {
    if (!scene_ || width() <= 0 || height() <= 0) return;
    CaddyScene& s = *scene_;
    float x = CaddyScene::parkHomeX;
    const float y = CaddyScene::parkHomeY;
    if (!covered_.isEmpty()) {
        const float w = float(width()), h = float(height());
        const QRectF clear =
            QRectF(covered_).adjusted(-parkMargin, -parkMargin, parkMargin, parkMargin);
        // The disk moves about as far as its resting point does: a second step or two makes
        // up for the perspective.
        for (int i = 0; i < 3; ++i) {
            const CaddyScene::Area a = s.parkedArea(x, y);
            const QRectF parked(a.left * w, a.top * h, (a.right - a.left) * w,
                                (a.bottom - a.top) * h);
            if (!parked.intersects(clear)) break;
            x -= float(parked.right() - clear.left()) / w;
        }
    }
    s.parkX = x;
    s.parkY = y;
}

void CaddyView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    clickCount_ = 1;
    input_.press(pointOf(event->position()));
    animate();
}

void CaddyView::mouseDoubleClickEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    // The second press of a double click; some paths send it as a press as well.
    clickCount_ = 2;
    if (!pressed_) {
        pressed_ = true;
        input_.press(pointOf(event->position()));
    }
    animate();
}

void CaddyView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    input_.drag(pointOf(event->position()));
    animate();
}

void CaddyView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    input_.release(pointOf(event->position()), clickCount_);
    animate();
}

void CaddyView::contextMenuEvent(QContextMenuEvent* event) {
    input_.cancel();
    pressed_ = false;
    const bool fromMouse = event->reason() == QContextMenuEvent::Mouse;
    const bool open = fromMouse ? input_.rightClick(pointOf(event->pos())) : input_.keyboardMenu();
    animate();
    if (!open) return;
    event->accept();
    showMenu(fromMouse ? event->globalPos() : mapToGlobal(rect().center()));
}

void CaddyView::showMenu(QPoint at) {
    const std::vector<CaddyMenuItem> items = host_.menu();
    if (items.empty()) return;
    menu_ = CaddyMenuItem::menu(items, this);
    menu_->popup(at);
}

void CaddyView::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && scene_) {
        QContextMenuEvent request(QContextMenuEvent::Keyboard, rect().center(),
                                  mapToGlobal(rect().center()));
        contextMenuEvent(&request);
        return;
    }
    // The keys mean the same with any modifier held, as their key codes do.
    CaddyInput::Key key = CaddyInput::Key::other;
    switch (event->key()) {
    case Qt::Key_Right:
        key = CaddyInput::Key::right;
        break;
    case Qt::Key_Left:
        key = CaddyInput::Key::left;
        break;
    case Qt::Key_Escape:
        key = CaddyInput::Key::escape;
        break;
    default:
        break;
    }
    if (!input_.key(key)) {
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    animate();
}

void CaddyView::focusOutEvent(QFocusEvent* event) {
    // A popup or another window took the pointer: the release will not come here.
    input_.cancel();
    pressed_ = false;
    animate();
    QOpenGLWidget::focusOutEvent(event);
}

void CaddyView::hideEvent(QHideEvent* event) {
    input_.cancel();
    pressed_ = false;
    work_.reset();
    QOpenGLWidget::hideEvent(event);
}

void CaddyView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) sync();
    QOpenGLWidget::changeEvent(event);
}

void CaddyView::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CaddyView::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CaddyView::dropEvent(QDropEvent* event) {
    const CaddyDrop drop = CaddyDrop::classify(event->mimeData()->urls());
    if (drop.deliver(host_)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace vantrelle
