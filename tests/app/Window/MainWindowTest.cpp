/*
 * Runs the main window over a fake library and checks both directions between them. Menu commands
 * are triggered and their effect is read from the library's counters and lists, while problems set
 * on the library are looked for as alerts among the window's children. Widgets are found by object
 * name, "file" for the menu and "problem" for an alert, so those names must stay in step with the
 * window's. Tests that need the window on screen share a fixture; the others build their own.
 */
#include "app/Window/MainWindow.h"

#include "FakeLibrary.h"
#include "platform/desktop/Alert.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

// Matches the visible text exactly, the ellipsis character included, and gives null when no action
// has it. Callers use the result unchecked, so a renamed command needs its new title here too.
QAction* command(MainWindow& window, const QString& title) {
    for (QAction* action : window.findChild<QMenu*>("file")->actions())
        if (action->text() == title) return action;
    return nullptr;
}

// A window on screen over a fake Library.
class ShownWindow : public testing::Test {
  protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // window that never appeared.
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Declared before the window, so that it is built first and destroyed last: the window works
    // on it by reference.
    FakeLibrary library;
    MainWindow window{library};
};

TEST(MainWindow, TitleCarriesTheIdentitysName) {
    EXPECT_EQ(MainWindow::titleFor(std::nullopt), "Vantrelle");
    EXPECT_EQ(MainWindow::titleFor(QString("test")), "Vantrelle: test");
    EXPECT_EQ(MainWindow::titleFor(QString("")), "Vantrelle: ");
}

TEST(MainWindow, FileMenuHasTheCommandsInOrder) {
    FakeLibrary library;
    MainWindow window(library);
    QStringList titles;
    QStringList keys;
    for (QAction* action : window.findChild<QMenu*>("file")->actions()) {
        // A separator is an action too and would put an empty title and shortcut in the lists.
        if (action->isSeparator()) continue;
        titles.append(action->text());
        keys.append(action->shortcut().toString());
    }
    EXPECT_EQ(titles,
              (QStringList{"New Disk", "Receive a Disk…", "Receive from Clipboard", "Quit"}));
    EXPECT_EQ(keys, (QStringList{"Ctrl+N", "Ctrl+O", "Ctrl+Shift+V", "Ctrl+Q"}));
}

TEST_F(ShownWindow, CommandsReachTheLibrary) {

    command(window, "New Disk")->trigger();
    EXPECT_EQ(library.minted, 1);

    QApplication::clipboard()->setText("-----BEGIN WEMBIX-----");
    command(window, "Receive from Clipboard")->trigger();
    EXPECT_EQ(library.received, (QList<QByteArray>{"-----BEGIN WEMBIX-----"}));

    // The open panel is window-modal and chooses several files; cancelling receives nothing.
    command(window, "Receive a Disk…")->trigger();
    // Looked up straight after the trigger, so the command has to open the panel without blocking
    // until it is answered.
    auto* panel = window.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->reject();
    // The one entry is the clipboard text received above.
    EXPECT_EQ(library.received.size(), 1);
    EXPECT_FALSE(library.problem());
}

// Every problem is told, each in an alert of its own and in turn; one already waiting is not told
// twice. Answering the last clears the problem, and an answered alert goes.
TEST_F(ShownWindow, EachProblemShowsInTurnUntilOk) {
    library.setProblem(QString("First."));
    library.setProblem(QString("Second."));
    // "First." is still waiting here, so three calls make two alerts: the loop sees "First.", then
    // "Second.", and nothing may be left after it.
    library.setProblem(QString("First."));
    for (const QString& text : {QString("First."), QString("Second.")}) {
        // An alert due for deferred deletion remains a child of the window until this runs, and
        // would be counted beside its successor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto alerts = window.findChildren<QMessageBox*>("problem");
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0]->isVisible());
        EXPECT_EQ(alerts[0]->windowTitle(), "Vantrelle");
        EXPECT_EQ(alerts[0]->text(), text);
        EXPECT_TRUE(library.problem());
        alerts[0]->button(QMessageBox::Ok)->click();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<QMessageBox*>("problem").isEmpty());
    EXPECT_FALSE(library.problem());
}

// A short sentence still gives the alert room for its whole title, also for a shorter problem
// that follows it.
TEST_F(ShownWindow, AShortAlertHasRoomForItsTitle) {
    library.setProblem(QString("File too large."));
    library.setProblem(QString("No."));
    auto* alert = window.findChild<QMessageBox*>("problem");
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    // Taken from the first alert and kept, because the second, with its shorter text, must be at
    // least as wide.
    const int needed = desktop::alertWidth(*alert);
    EXPECT_GE(needed, QFontMetrics(alert->font()).horizontalAdvance(alert->windowTitle()));
    EXPECT_GE(alert->width(), needed);
    alert->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    alert = window.findChild<QMessageBox*>("problem");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "No.");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_GE(alert->width(), needed);
}

TEST(MainWindow, AProblemFromBeforeTheWindowShowsWithIt) {
    FakeLibrary library;
    library.setProblem(QString("Your key could not be read."));
    MainWindow window(library);
    EXPECT_EQ(window.findChild<QMessageBox*>("problem"), nullptr);
    window.show();
    // No events are processed in between, so the alert must exist by the time show() returns.
    auto* alert = window.findChild<QMessageBox*>("problem");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Your key could not be read.");
}

TEST_F(ShownWindow, QuitClosesTheWindowAndEndsTheApplication) {
    // The event loop ends by itself once the window is closed; the timer only stops a hang.
    QTimer::singleShot(0, &window, [&] { command(window, "Quit")->trigger(); });
    QTimer hang;
    // Exit code 1 tells a timeout from a normal end, which returns 0, so a hang fails the check
    // below after five seconds.
    hang.callOnTimeout([] { QApplication::exit(1); });
    hang.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace vantrelle
