// The real window on a display: the main view with the caddy drawn in 3D, as a person sees it
// with an empty caddy and with a few disks, and the application itself starting on the display.
// The pictures are kept in the build folder's artefacts.

#include "app/Caddy/CaddyScene.h"
#include "app/Caddy/CaddyView.h"
#include "app/Library/DiskEdits.h"
#include "app/Library/LibraryFixture.h"
#include "app/Window/ContentView.h"
#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/MainWindow.h"
#include "app/Window/Sending/OutboxDock.h"
#include "app/Window/SingleInstance.h"
#include "platform/desktop/WindowBackground.h"
#include "platform/owner/FakeOwnerCheck.h"
#include "support/QtPrinters.h"
#include "support/RuntimeFolder.h"
#include "support/SilentInstance.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPolygonF>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>
#include <QWindow>

#include <map>

namespace vantrelle::test {
namespace {

// How long anything shown may take on a loaded machine before the test gives up on it.
constexpr int patience = 60000;

const KeyPair& mine() {
    static const KeyPair key = keyFrom(10);
    return key;
}

class WindowScreenTest : public LibraryFixture {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display";
        put(QStringLiteral("../key"), QByteArray::fromStdString(mine().secretText()));
        put(QStringLiteral("key-noticed"), QByteArray());
        QDir().mkpath(VANTRELLE_ARTEFACTS);
    }

    static QString artefact(const char* name) {
        return QString(VANTRELLE_ARTEFACTS) + u'/' + QLatin1StringView(name);
    }
};

// The application's window with its main view, as the entry makes it.
struct Window {
    std::unique_ptr<Library> library;
    LibraryBridge bridge{*library};
    FakeOwnerCheck owner;
    MainWindow window{bridge};
    ContentView* content = new ContentView(*library, owner);

    explicit Window(std::unique_ptr<Library> opened) : library(std::move(opened)) {
        window.setCentralWidget(content);
        // Animations jump to their ends, so the pictures do not wait on a busy machine.
        caddy().setReduceMotion(true);
        window.resize(1100, 720);
        window.show();
    }
    CaddyView& caddy() const { return *qobject_cast<CaddyView*>(content->caddy()); }
    // The case is open, nothing in it moves any more and its last frame is drawn.
    bool still() const {
        return QTest::qWaitFor(
            [&] {
                const CaddyScene* scene = caddy().state().scene();
                return scene && scene->lidOpen && caddy().atRest();
            },
            patience);
    }
};

TEST_F(WindowScreenTest, TheEmptyCaddyAndACaddyWithDisks) {
    Window shown(start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window, patience));
    ASSERT_NE(qobject_cast<CaddyView*>(shown.content->caddy()), nullptr);
    ASSERT_TRUE(shown.still());
    EXPECT_FALSE(shown.caddy().state().failed());

    // The box stands in the middle of the caddy, the outbox in its top trailing corner.
    QWidget* box = shown.content->emptyCaddy();
    ASSERT_TRUE(box->isVisible());
    const QRect area = shown.content->caddy()->geometry();
    EXPECT_LE(std::abs(box->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(box->geometry().center().y() - area.center().y()), 1);
    // The dock shows itself once something waits in the outbox.
    shown.content->outboxDock()->show();
    QCoreApplication::processEvents();
    const QRect dock = shown.content->outboxDock()->geometry();
    EXPECT_EQ(dock.top(), area.top() + 40);
    EXPECT_EQ(dock.left() + dock.width(), area.right() + 1 - 10);

    shown.content->outboxDock()->hide();
    const QImage empty = shown.window.grab().toImage();
    EXPECT_TRUE(empty.save(artefact("window-empty-caddy.png")));

    // A few disks: the welcome disk with its drawn label and three fresh ones.
    shown.library->welcome();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(shown.library->mint(), 0);
    ASSERT_EQ(shown.library->disks().size(), 4u);
    EXPECT_FALSE(box->isVisible());
    ASSERT_TRUE(shown.still());
    const QImage disks = shown.window.grab().toImage();
    EXPECT_TRUE(disks.save(artefact("window-caddy-with-disks.png")));
    // The case holds something now: the middle of the caddy is drawn anew.
    const QPoint middle =
        shown.content->caddy()->mapTo(&shown.window, area.center() - area.topLeft());
    int changed = 0;
    for (int dy = -60; dy <= 60; dy += 10)
        for (int dx = -120; dx <= 120; dx += 10)
            changed += empty.pixel(middle + QPoint(dx, dy)) != disks.pixel(middle + QPoint(dx, dy));
    EXPECT_GT(changed, 50);

    // A README saved leaves the caddy's disks as they are; a new label reaches the caddy.
    const CaddyScene* scene = shown.caddy().state().scene();
    const std::uint8_t* label = scene->disks[1].labelPixels.data();
    const QString second = shown.library->disks()[1].id();
    const std::string_view rtf = R"({\rtf1\ansi Hello.})";
    ASSERT_TRUE(shown.library->change(second, DiskEdits::saveReadme(Bytes(rtf.begin(), rtf.end()))))
        << shown.library->problem()->toStdString();
    EXPECT_EQ(scene->disks[1].labelPixels.data(), label);
    const Bytes red = [] {
        Bytes pixels(307200);
        for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 220;
        return pixels;
    }();
    ASSERT_TRUE(shown.library->change(second, DiskEdits::setLabel(red)));
    EXPECT_EQ(scene->disks[1].labelPixels, red);

    // Taking one in hand shows the disk panel beside the caddy.
    shown.content->onPickUp(0);
    ASSERT_NE(shown.content->diskPanel(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.content->diskPanel()->isVisible(); }, patience));
    EXPECT_GE(shown.content->diskPanel()->width(), 400);
    EXPECT_GE(shown.content->caddy()->width(), 480);
}

// What the display shows of each window as it first comes on screen, before the application
// has drawn anything in it: the first exposure of each is caught as it arrives, ahead of the
// drawing it asks for.
class FirstLooks final : public QObject {
  public:
    std::map<QWindow*, QImage> seen;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && event->type() == QEvent::Expose && window->isExposed() && !seen.count(window))
            seen[window] = window->screen()->grabWindow(window->winId()).toImage();
        return false;
    }
};

// A restart with disks: the caddy's first frame takes a while, and the whole window waits for
// it. Until it comes, the window shows the desk's colour, not black; the first-run notice that
// comes next shows its own colour before its content is drawn, not an empty frame.
TEST_F(WindowScreenTest, TheWindowAndItsFirstDialogShowTheirColoursBeforeTheyAreDrawn) {
    {
        auto library = start();
        library->welcome();
        for (int i = 0; i < 4; ++i) ASSERT_EQ(library->mint(), 0);
    }
    QFile::remove(path(QStringLiteral("key-noticed")));
    FirstLooks looks;
    qApp->installEventFilter(&looks);
    // As the application's entry does.
    desktop::WindowBackgrounds backgrounds;
    qApp->installEventFilter(&backgrounds);
    Window shown(start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.content->panelSheet() != nullptr; }, 60000));
    QDialog* notice = shown.content->panelSheet();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return notice->windowHandle() && looks.seen.count(notice->windowHandle()); }, 60000));
    qApp->removeEventFilter(&looks);
    qApp->removeEventFilter(&backgrounds);

    ASSERT_TRUE(looks.seen.count(shown.window.windowHandle()));
    const QImage& window = looks.seen[shown.window.windowHandle()];
    EXPECT_TRUE(window.save(artefact("window-before-its-first-frame.png")));
    const QPoint caddy =
        shown.content->caddy()->mapTo(&shown.window, shown.content->caddy()->rect().center());
    EXPECT_EQ(window.pixelColor(caddy), QColor::fromRgb(CaddyView::lightColor));

    const QImage& dialog = looks.seen[notice->windowHandle()];
    EXPECT_TRUE(dialog.save(artefact("first-dialog-before-it-is-drawn.png")));
    EXPECT_EQ(dialog.pixelColor(dialog.rect().center()), notice->palette().color(QPalette::Window));
    ASSERT_TRUE(shown.still());
}

// A dialog shown while the caddy moves is drawn as soon as the display shows it: the caddy's
// next frame, which may take long to draw, waits for it, and the lid moves on afterwards.
TEST_F(WindowScreenTest, ADialogShownWhileTheCaddyMovesIsDrawnBeforeItsNextFrame) {
    {
        auto library = start();
        for (int i = 0; i < 4; ++i) ASSERT_EQ(library->mint(), 0);
    }
    Window shown(start());
    ASSERT_TRUE(shown.still());
    shown.caddy().setReduceMotion(false);
    const CaddyScene& scene = *shown.caddy().state().scene();
    int frames = 0;
    QObject::connect(&shown.caddy(), &QOpenGLWidget::frameSwapped, [&] { ++frames; });
    // The lid closing takes a few frames.
    QTest::mouseClick(shown.caddy().findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 60000));
    ASSERT_FALSE(shown.caddy().atRest()) << "the lid still moves";

    QDialog dialog(&shown.window);
    dialog.setWindowModality(Qt::WindowModal);
    (new QVBoxLayout(&dialog))->addWidget(new QLabel(QStringLiteral("Something to say.")));
    struct FirstPaint final : QObject {
        const CaddyScene& scene;
        std::optional<float> lid;
        explicit FirstPaint(const CaddyScene& watched) : scene(watched) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !lid) lid = scene.lidAngle;
            return false;
        }
    } painted(scene);
    dialog.installEventFilter(&painted);
    const float lid = scene.lidAngle;
    dialog.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.lid.has_value(); }, 60000));
    EXPECT_EQ(*painted.lid, lid) << "the caddy drew a frame before the dialog";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.caddy().atRest(); }, 60000));
    EXPECT_NE(scene.lidAngle, lid) << "the lid moves on";
}

// Where a point given in an entity's frame of the caddy's scene shows in the view.
QPointF onScreen(const CaddyView& view, const scene::Entity& frame, scene::Vec3 p) {
    const scene::Mat4 projection = scene::Mat4::perspective(
        30 * 3.14159265f / 180, float(view.width()) / float(view.height()), 0.01f, 4);
    const scene::Entity& camera = *const_cast<CaddyView&>(view).state().scene()->camera;
    const scene::Vec3 ndc =
        (projection * camera.worldMatrix().inverse() * frame.worldMatrix()).point(p);
    return {(ndc.x + 1) / 2 * view.width(), (1 - ndc.y) / 2 * view.height()};
}

// Started over a data folder of many held disks, the window makes the labels of the disks the
// caddy shows and no other, and no held disk keeps the pixels it made for them.
TEST_F(WindowScreenTest, AStartWithManyDisksReadsOnlyTheLabelsInView) {
    {
        auto library = start();
        for (int i = 0; i < 40; ++i) ASSERT_EQ(library->mint(), 0);
    }
    Window shown(start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window, patience));
    ASSERT_TRUE(shown.still());
    const std::vector<HeldDisk>& disks = shown.library->disks();
    ASSERT_EQ(disks.size(), 40u);
    // The selected disk and the twelve behind it are in view.
    const CaddyScene& scene = *shown.caddy().state().scene();
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const CaddyScene::Item& item = *scene.items.at(disks[i].id().toStdString());
        EXPECT_EQ(item.label->model->materials != item.blankLabel, i <= 12) << i;
        EXPECT_FALSE(disks[i].disk.label().sharedPixels().made()) << i;
    }
    EXPECT_TRUE(shown.window.grab().toImage().save(artefact("window-caddy-of-forty.png")));
}

// A disk parked aside while the outbox shows in the same corner: the whole disk stays in
// sight beside the dock, a press anywhere on it takes it, and a release over the case's inner
// wall drops it there, further back than it was, where it then stands selected.
TEST_F(WindowScreenTest, TheParkedDiskBesideTheOutbox) {
    const Disk sent = Disk::mint(mine());
    const QString entry = QStringLiteral("outgoing/") + HeldDisk::name(sent);
    put(entry + QStringLiteral(".wembix"),
        bytesOf(sent.send(mine(), keyFrom(11).publicKey(), cheapSend())));
    put(entry + QStringLiteral(".kept"), bytesOf(DiskFile::save(sent)));
    Window shown(start());
    for (int i = 0; i < 4; ++i) ASSERT_EQ(shown.library->mint(), 0);
    const QStringList minted = namesOf(*shown.library);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window, patience));
    ASSERT_TRUE(shown.still());
    CaddyView& view = shown.caddy();
    CaddyScene& scene = *view.state().scene();
    QWidget* dock = shown.content->outboxDock();
    ASSERT_TRUE(dock->isVisible());

    scene.pickUp(0);
    scene.setAside();
    ASSERT_TRUE(scene.aside);
    ASSERT_TRUE(shown.still());
    EXPECT_TRUE(shown.window.grab().save(artefact("window-parked-beside-outbox.png")));

    const scene::Entity& disk = *scene.items.at(*scene.aside)->group;
    auto onParked = [&](scene::Vec3 p) { return onScreen(view, disk, p); };
    QPolygonF corners;
    for (int i = 0; i < 8; ++i) {
        const CaddyScene::Box& box = CaddyScene::diskBox;
        corners << onParked({i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                             i & 4 ? box.max.z : box.min.z});
    }
    const QRect parked = corners.boundingRect().toAlignedRect();
    const QRect dockInView(view.mapFrom(dock->parentWidget(), dock->pos()), dock->size());
    EXPECT_TRUE(view.rect().contains(parked));
    EXPECT_FALSE(parked.intersects(dockInView));
    for (const scene::Vec3 p :
         {scene::Vec3{-40, 5, 0}, {0, 5, 0}, {40, 5, 0}, {-40, 90, 0}, {40, 90, 0}, {0, 47, 0}}) {
        const QPoint at = onParked(p).toPoint();
        EXPECT_EQ(QApplication::widgetAt(view.mapToGlobal(at)), &view) << p.x << "," << p.y;
        EXPECT_TRUE(scene.grabAside(float(at.x()) / float(view.width()),
                                    float(at.y()) / float(view.height())))
            << p.x << "," << p.y;
    }

    // Flipped through to the last disk, then carried from its lower edge onto the inner face
    // of the case's right wall.
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Right);
    ASSERT_EQ(scene.selection, 3);
    const QPoint from = onParked({0, 4, 0}).toPoint();
    const QPoint wall = onScreen(view, *scene.space, {52, 40, 0}).toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i) {
        const QPoint at = from + (wall - from) * i / 10;
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, wall);
    EXPECT_FALSE(view.state().aside());
    EXPECT_EQ(namesOf(*shown.library), (QStringList{minted[1], minted[2], minted[0], minted[3]}));
    EXPECT_EQ(scene.selection, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.content->selection(), 2);
    EXPECT_EQ(scene.selection, 2);
}

// The first-run notice over the window, and the doorstep panel that waited for it. The notice
// waits for the window to be on screen and drawn, and stands over it.
TEST_F(WindowScreenTest, TheNoticeAndThenTheDoorstep) {
    QFile::remove(path(QStringLiteral("key-noticed")));
    Window shown(start());
    EXPECT_EQ(shown.content->panel(), ContentView::Panel::notice);
    EXPECT_EQ(shown.content->panelSheet(), nullptr) << "shown with the window, before it";
    // Whether the caddy had drawn a frame when the notice came.
    int frames = 0;
    std::optional<int> framesBeforeNotice;
    QObject::connect(&shown.caddy(), &QOpenGLWidget::frameSwapped, [&] { ++frames; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (shown.content->panelSheet()) framesBeforeNotice = frames;
            return framesBeforeNotice.has_value();
        },
        patience));
    EXPECT_GT(*framesBeforeNotice, 0);
    QDialog* notice = shown.content->panelSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notice, patience));
    EXPECT_TRUE(shown.window.frameGeometry().contains(notice->frameGeometry()))
        << "over the window";
    EXPECT_TRUE(notice->grab().save(artefact("window-first-run-notice.png")));

    const KeyPair stranger = keyFrom(12);
    ASSERT_TRUE(shown.library->receive(
        bytesOf(Disk::mint(stranger).send(stranger, mine().publicKey(), cheapSend()))));
    EXPECT_EQ(shown.content->panelSheet(), notice);
    QTest::mouseClick(notice->findChild<QPushButton*>("ok"), Qt::LeftButton);
    QDialog* door = shown.content->panelSheet();
    ASSERT_NE(door, nullptr);
    ASSERT_NE(door, notice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(door, patience));
    EXPECT_TRUE(door->grab().save(artefact("window-doorstep.png")));
}

// What fails in a sheet is told at once in front of it, the sheet standing behind as it was: a
// disk that cannot be let in, and a secret key with nobody to ask for the password.
TEST_F(WindowScreenTest, AnAlertInFrontOfTheSheetItIsAbout) {
    Window shown(start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.content->onScreen(); }));
    const auto press = [](QWidget* in, const QString& text) {
        for (QPushButton* b : in->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible()) return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    // The alert over the sheet, pictured with the window behind them; then answered.
    const auto picture = [&](QDialog* sheet, const char* name) {
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            alert = sheet->findChild<QMessageBox*>("problem");
            return alert && alert->isVisible();
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->frameGeometry().contains(alert->frameGeometry().center()));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const QRect area = shown.window.frameGeometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .save(artefact(name)));
        alert->button(QMessageBox::Ok)->click();
    };

    const KeyPair stranger = keyFrom(12);
    Bytes unstamped;
    do {
        unstamped = Disk::mint(stranger).send(stranger, mine().publicKey(), cheapSend());
    } while (hopOf(unstamped).verifyStamp(StampParams::v1));
    ASSERT_TRUE(shown.library->receive(bytesOf(unstamped)));
    QDialog* door = shown.content->panelSheet();
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(door));
    press(door, "Let It In");
    picture(door, "window-alert-over-doorstep.png");

    shown.owner.setAnswer(OwnerCheck::Outcome::noAgent);
    shown.content->setPanel(ContentView::Panel::key);
    QDialog* key = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        key = shown.content->panelSheet();
        return key && key != door && key->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(key));
    press(key, "Show Secret Key");
    picture(key, "window-alert-over-key-panel.png");
}

// Whether a window shows the caddy drawn: where the front of the case stands, below the
// middle (and below what an empty caddy shows there), a window not yet on screen, or whose
// caddy has not drawn its first frame, is one flat colour.
bool caddyDrawn(const QImage& window) {
    if (window.isNull()) return false;
    QSet<QRgb> colours;
    const int w = window.width(), h = window.height();
    for (int y = h * 13 / 20; y < h * 9 / 10; y += 4)
        for (int x = w / 4; x < w * 3 / 4; x += 4) colours.insert(window.pixel(x, y));
    return colours.size() > 16;
}

// What the display shows where the caddy is.
QImage caddyOnScreen(const CaddyView& view) {
    const QPoint at = view.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), view.width(), view.height())
        .toImage();
}

// A dialog opening over the caddy at rest leaves the caddy's picture on screen, however often
// the window system asks for the view before the dialog is drawn (as when the window behind
// goes inactive); a view resized meanwhile is drawn at its new size.
TEST_F(WindowScreenTest, TheCaddyKeepsItsPictureWhileADialogOpensOverIt) {
    {
        auto library = start();
        for (int i = 0; i < 4; ++i) ASSERT_EQ(library->mint(), 0);
    }
    Window shown(start());
    ASSERT_TRUE(shown.still());
    CaddyView& view = shown.caddy();
    int frames = 0;
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] { ++frames; });
    // The view asked for as the window system asks for it, and what the display then shows.
    const auto redrawn = [&] {
        const int before = frames;
        view.repaint();
        EXPECT_TRUE(QTest::qWaitFor([&] { return frames > before; }, patience));
        return caddyOnScreen(view);
    };
    const QImage before = redrawn();
    ASSERT_TRUE(caddyDrawn(before));

    // Shown and never drawn, so that the caddy waits for it throughout, and the display shows
    // nothing of it over the caddy.
    QDialog dialog(&shown.window);
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.open();
    const QImage meanwhile = redrawn();
    EXPECT_TRUE(meanwhile.save(artefact("caddy-while-a-dialog-opens.png")));
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            changed += meanwhile.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(changed, 0) << "of the caddy's pixels while the dialog opens";

    view.resize(view.width() - 120, view.height() - 80);
    const QImage resized = redrawn();
    EXPECT_TRUE(resized.save(artefact("caddy-resized-while-a-dialog-opens.png")));
    EXPECT_TRUE(caddyDrawn(resized)) << "the caddy drawn at its new size";
}

// The application itself starts on the display with its window titled by the identity, and
// draws the caddy.
TEST_F(WindowScreenTest, TheApplicationStartsAndShowsItsWindow) {
    const QString home = dir.filePath(QStringLiteral("vantrelle-screen"));
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("id")), home));
    // The desktop asks for reduced motion, so the case is open in the first frame it draws.
    const QString settings = dir.filePath(QStringLiteral("config/glib-2.0/settings"));
    ASSERT_TRUE(QDir().mkpath(settings));
    QFile keyfile(settings + QStringLiteral("/keyfile"));
    ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
    keyfile.write("[org/gnome/desktop/interface]\nenable-animations=false\n");
    keyfile.close();
    test::RuntimeFolder runtime;
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VANTRELLE_HOME", home);
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")));
    environment.insert("GSETTINGS_BACKEND", "keyfile");
    application.setProcessEnvironment(environment);
    application.start(VANTRELLE_EXECUTABLE, {});
    ASSERT_TRUE(application.waitForStarted(patience));

    QProcess search;
    search.start("xdotool", {"search", "--sync", "--name", "^Vantrelle: screen$"});
    ASSERT_TRUE(search.waitForFinished(patience));
    EXPECT_EQ(search.exitCode(), 0);
    const QByteArrayList windows = search.readAllStandardOutput().trimmed().split('\n');
    ASSERT_FALSE(windows.isEmpty());
    EXPECT_EQ(application.state(), QProcess::Running)
        << application.readAllStandardError().toStdString();
    // The screen as the person in front of it sees it, once the window shows its first frame.
    const WId window = windows.first().toULongLong();
    QImage shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
            return caddyDrawn(shown);
        },
        patience));
    EXPECT_TRUE(shown.save(artefact("application.png")));

    application.terminate();
    EXPECT_TRUE(application.waitForFinished(patience));
}

// A launch that finds its data folder held by a running one it cannot reach says so in an alert
// as well as on standard error: launched from the desktop, it has no terminal to say it on.
TEST_F(WindowScreenTest, ALaunchThatCannotReachTheRunningOneSaysSoInAnAlert) {
    test::RuntimeFolder runtime;
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The running one, as far as a launch can tell: it holds the data folder and listens, but
    // drops every hand-over unanswered.
    const auto lock = Library::lockFolder(folder());
    ASSERT_TRUE(lock);
    const QByteArray keptRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString name = *SingleInstance::sessionSocket(folder());
    qputenv("XDG_RUNTIME_DIR", keptRuntime);
    const test::SilentInstance running(folder(), name);
    ASSERT_TRUE(running.listening());

    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VANTRELLE_HOME", home());
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    launch.setProcessEnvironment(environment);
    launch.start(VANTRELLE_EXECUTABLE, {});
    ASSERT_TRUE(launch.waitForStarted());
    const QString sentence =
        QStringLiteral("Vantrelle is already running for the data folder ") + folder() +
        QStringLiteral(", but this launch could not reach it: it took the connection at ") + name +
        QStringLiteral(" but did not answer. Use its window, or quit it and start Vantrelle "
                       "again.");
    QByteArray said;
    QByteArray alert;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            said += launch.readAllStandardError();
            if (launch.state() == QProcess::NotRunning) return true;
            QProcess search;
            search.start("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                     QString::number(launch.processId()), "--name", "^Vantrelle$"});
            search.waitForFinished(10000);
            alert = search.readAllStandardOutput().trimmed();
            return !alert.isEmpty() && said.contains(sentence.toLocal8Bit());
        },
        30000));
    ASSERT_FALSE(alert.isEmpty()) << "no alert; on standard error: " << said.toStdString();
    EXPECT_TRUE(said.contains(sentence.toLocal8Bit())) << said.toStdString();
    const WId window = alert.split('\n').first().toULongLong();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(window).save(
        artefact("launch-not-answered.png")));
    launch.terminate();
    EXPECT_TRUE(launch.waitForFinished(10000));
}

} // namespace
} // namespace vantrelle::test
