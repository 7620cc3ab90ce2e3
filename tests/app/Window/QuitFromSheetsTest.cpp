// Ctrl+Q quits from whatever stands in front of the window, as the File menu's Quit does: each
// sheet and chooser of the window and of its disk panel, and an alert, over the window or over a
// sheet. Each is a window of its own that the key reaches first.

#include "Parties.h"
#include "ShownWindow.h"

#include "app/Library/LibraryFixture.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/Fork/ForkView.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QToolButton>
#include <QUuid>

#include <functional>

namespace vantrelle::test {
namespace {

// Runs one table of cases, each in a data folder, library and window of its own. A case's opener
// brings something up in front of the main window and returns that widget. The loop waits until
// its top-level window is the active one, sends Ctrl+Q to the widget with the focus, and takes the
// main window no longer being visible as the sign of quitting. Openers return null when nothing
// came up, which ends the test there.
class QuitFromSheetsTest : public LibraryFixture {};

TEST_F(QuitFromSheetsTest, CtrlQQuitsFromEverySheetAndAlert) {
    // Takes a disk out and asks its panel for one of its sheets.
    const auto diskSheet = [](DiskRequest::Kind kind) {
        // The kind is captured by value, because the returned function is called from the table
        // after this call has ended.
        return [kind](Library& library, Window& shown) -> QWidget* {
            EXPECT_EQ(library.mint(), 0);
            shown.content->onPickUp(0);
            shown.content->request().set(DiskRequest{kind, std::nullopt});
            drainEvents();
            return shown.content->diskPanel()->dialog();
        };
    };
    const auto panel = [](ContentView::Panel which) {
        return [which](Library&, Window& shown) -> QWidget* {
            shown.content->setPanel(which);
            drainEvents();
            return shown.content->panelSheet();
        };
    };
    const auto problem = [](Window& shown) -> QWidget* {
        drainEvents();
        // The search goes through all descendants, so it also finds an alert whose parent is a
        // sheet of the window. Hidden alerts are passed over.
        for (auto* alert : shown.window.findChildren<QMessageBox*>("problem"))
            if (alert->isVisible()) return alert;
        return nullptr;
    };
    struct Case {
        const char* name;
        // What stands in front once it is done, to which the key goes.
        std::function<QWidget*(Library&, Window&)> open;
        // Cases that leave this out keep true. False leaves the key-noticed file unwritten, so the
        // first-run notice comes up by itself.
        bool noticed = true;
    };
    const Case cases[] = {
        {"the window itself, as before", [](Library&, Window& shown) { return &shown.window; }},
        {"the first-run notice",
         [](Library&, Window& shown) -> QWidget* {
             drainEvents();
             return shown.content->panelSheet();
         },
         false},
        {"Your Key", panel(ContentView::Panel::key)},
        {"Contacts", panel(ContentView::Panel::contacts)},
        {"At the Door",
         [](Library& library, Window& shown) -> QWidget* {
             // No panel is set here: a stranger's disk arriving for this key is what brings the
             // sheet up.
             EXPECT_TRUE(library.receive(
                 bytesOf(Disk::mint(stranger()).send(stranger(), me().publicKey(), cheapSend()))));
             drainEvents();
             return shown.content->panelSheet();
         }},
        {"the fork sheet",
         [](Library& library, Window& shown) -> QWidget* {
             library.setForked(ForkedArrival{QUuid::createUuid(), Disk::mint(friendKey())});
             drainEvents();
             return shown.content->forkSheet();
         }},
        {"the send sheet", diskSheet(DiskRequest::Kind::send)},
        {"the label editor", diskSheet(DiskRequest::Kind::label)},
        {"the history", diskSheet(DiskRequest::Kind::history)},
        {"the chooser of files to attach", diskSheet(DiskRequest::Kind::attach)},
        {"the README's link sheet",
         [](Library& library, Window& shown) -> QWidget* {
             EXPECT_EQ(library.mint(), 0);
             shown.content->onPickUp(0);
             ReadmeEditor* readme = shown.content->diskPanel()->readmeEditor();
             // The button is known only by its tooltip. If that wording changes, nothing is
             // clicked and the opener returns null.
             for (auto* button : readme->findChildren<QToolButton*>())
                 if (button->toolTip() == "Make the selection a link") button->click();
             drainEvents();
             return readme->findChild<QDialog*>();
         }},
        {"the chooser of disks to receive",
         [](Library&, Window& shown) -> QWidget* {
             // The chooser is looked up as soon as trigger() returns, so the action has to open it
             // without blocking until it is closed.
             for (QAction* action : shown.window.findChild<QMenu*>("file")->actions())
                 if (action->text() == "Receive a Disk…") action->trigger();
             return shown.window.findChild<QFileDialog*>();
         }},
        {"an alert over the window",
         [&](Library& library, Window& shown) {
             library.setProblem(QStringLiteral("Something went wrong."));
             return problem(shown);
         }},
        {"an alert over a sheet",
         [&](Library& library, Window& shown) {
             // The sheet must be open before the problem is set, so that the alert takes it as its
             // parent.
             panel(ContentView::Panel::key)(library, shown);
             library.setProblem(QStringLiteral("Something went wrong."));
             QWidget* alert = problem(shown);
             // Without the check of the parent, an alert over the window would pass here too,
             // repeating the case before.
             EXPECT_TRUE(alert && alert->parentWidget() == shown.content->panelSheet());
             return alert;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        // After the swap, fresh holds the previous folder and deletes it at the end of this round.
        // The library and window are declared later, so they are gone by then.
        dir.swap(fresh);
        // The key and the marker are written before start(), so the library finds them when it
        // opens.
        put(QStringLiteral("../key"), QByteArray::fromStdString(me().secretText()));
        if (c.noticed) put(QStringLiteral("key-noticed"), QByteArray());
        auto library = start();
        Window shown(*library);
        QWidget* front = c.open(*library, shown);
        ASSERT_NE(front, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == front->window(); }));
        // Where a person's key goes: the widget with the focus in the window in front.
        QWidget* focus = QApplication::focusWidget();
        // With no widget in focus, the key goes to the front widget itself.
        QTest::keyClick(focus ? focus : front, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(shown.window.isVisible());
    }
}

} // namespace
} // namespace vantrelle::test
