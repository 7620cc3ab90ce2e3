// The window's alert over its sheets, on a real Library, as the entry puts them together: a
// problem opens an alert at once in front of the sheet that is up, which stays as it was; a
// sheet asked for meanwhile waits its turn; every problem is told, each in turn, refused files
// each with their name; and an answered alert goes, so the next problem shows too.

#include "Parties.h"
#include "ShownWindow.h"

#include "app/Library/DiskEdits.h"
#include "app/Library/LibraryFixture.h"
#include "app/Readme/LinkTextView.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Window/AppDelegate.h"
#include "app/Window/ContentView.h"
#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/MainWindow.h"
#include "core/DiskFile.h"
#include "core/Envelope.h"
#include "core/Format.h"
#include "platform/owner/FakeOwnerCheck.h"
#include "support/DrainEvents.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QUrl>

#include <functional>

namespace vantrelle::test {
namespace {

class WindowAlertsTest : public LibraryFixture {
  protected:
    std::unique_ptr<Library> startAsMe() {
        put(QStringLiteral("../key"), QByteArray::fromStdString(me().secretText()));
        put(QStringLiteral("key-noticed"), QByteArray());
        return start();
    }
    // Puts a folder where the held disk's file is, so that writing it fails.
    void blockDiskFile(const Library& library) const {
        const QString file = QStringLiteral("disks/") + library.disks()[0].id() + ".wembix";
        ASSERT_TRUE(QFile::remove(path(file)));
        put(file + QStringLiteral("/inside"), "x");
    }
};

// The README outgrows the disk, so its save fails; "Send…" saves it first, fails again while
// the send sheet is being made, and says why once, with nothing else on screen: the sheet
// would have sent the disk without the edit. Every later problem still shows.
TEST_F(WindowAlertsTest, SendingAfterAFailedSaveShowsOneAlertAndLaterProblemsStillShow) {
    auto library = startAsMe();
    ASSERT_EQ(library->mint(), 0);
    const QString big =
        scratch("big.bin", QByteArray(qsizetype(Format::contentCapBytes) - 10, 'x'));
    ASSERT_TRUE(library->change(library->disks()[0].id(), DiskEdits::addFiles(QStringList{big})));
    Window shown(*library);
    shown.content->onPickUp(0);
    ASSERT_NE(shown.content->diskPanel(), nullptr);
    ReadmeEditor* readme = shown.content->diskPanel()->readmeEditor();
    QTest::keyClicks(readme->textView(), "For you");
    readme->saveNow();
    const QString tooLarge = "That README does not fit on the disk.";
    EXPECT_EQ(shown.onScreen(), QStringList{tooLarge});
    ASSERT_TRUE(shown.answer());
    EXPECT_EQ(shown.onScreen(), QStringList{});

    shown.tool("Send")->trigger();
    EXPECT_EQ(shown.onScreen(), QStringList{tooLarge});
    ASSERT_TRUE(shown.answer());
    EXPECT_EQ(shown.onScreen(), QStringList{});
    EXPECT_TRUE(shown.window.findChildren<QMessageBox*>("problem").isEmpty())
        << "an answered alert goes";
    EXPECT_FALSE(library->problem());

    library->setProblem(QStringLiteral("Later."));
    EXPECT_EQ(shown.onScreen(), QStringList{"Later."});
    ASSERT_TRUE(shown.answer());

    // Taken back, the edit saves and the send sheet opens.
    readme->textView()->clear();
    shown.tool("Send")->trigger();
    EXPECT_EQ(shown.onScreen(), QStringList{"sendSheet"});
}

// What fails in a sheet is told at once, in front of the sheet, which stays as it was.
TEST_F(WindowAlertsTest, AProblemInASheetShowsAtOnceInFrontOfIt) {
    // The cheapest stamp, which letting in refuses.
    Bytes unstamped;
    do {
        unstamped = Disk::mint(stranger()).send(stranger(), me().publicKey(), cheapSend());
    } while (hopOf(unstamped).verifyStamp(StampParams::v1));

    struct Case {
        const char* name;
        std::function<QWidget*(Library&, Window&)> open;
        QString act;
        QStringList after;
    };
    const Case cases[] = {
        {"Let It In on the doorstep",
         [&](Library& library, Window& shown) -> QWidget* {
             EXPECT_TRUE(library.receive(bytesOf(unstamped)));
             return shown.content->panelSheet();
         },
         "Let It In",
         {"The envelope is not stamped. / over panel", "panel"}},
        {"a label the Library cannot store",
         [this](Library& library, Window& shown) -> QWidget* {
             EXPECT_EQ(library.mint(), 0);
             shown.content->onPickUp(0);
             shown.content->request().set(DiskRequest{DiskRequest::Kind::label, std::nullopt});
             blockDiskFile(library);
             return shown.content->diskPanel()->dialog();
         },
         "Save",
         {"The disk could not be saved: Is a directory. / over labelSheet", "labelSheet"}},
        {"Show Secret Key with nobody to ask for the password",
         [](Library&, Window& shown) -> QWidget* {
             shown.owner.setAnswer(OwnerCheck::Outcome::noAgent);
             shown.content->setPanel(ContentView::Panel::key);
             return shown.content->panelSheet();
         },
         "Show Secret Key",
         {"Your secret key stays hidden: there is nothing on this desktop to ask for your "
          "password. Start your desktop's authentication agent (polkit agent), then choose Show "
          "Secret Key again. / over panel",
          "panel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = startAsMe();
        Window shown(*library);
        QWidget* sheet = c.open(*library, shown);
        ASSERT_NE(sheet, nullptr);
        drainEvents();
        ASSERT_NE(button(sheet, c.act), nullptr);
        QTest::mouseClick(button(sheet, c.act), Qt::LeftButton);
        EXPECT_EQ(shown.onScreen(), c.after);
        EXPECT_TRUE(shown.answer());
        EXPECT_TRUE(sheet->isVisible()) << "the sheet stays once the alert is answered";
    }
}

// Files opened together (from the command line, a later launch or a drop on the caddy) that are
// refused are each told, in turn, by their name, whatever the reason; two refusals in the same
// words are two alerts.
TEST_F(WindowAlertsTest, EveryRefusedFileIsToldByItsName) {
    auto library = startAsMe();
    Window shown(*library);
    AppDelegate delegate;
    delegate.attach(shown.bridge);
    const QString folder = scratch("folder.wembix/inside", "x");
    delegate.open({scratch("a.wembix", "hello"), scratch("b.wembix", "hello"),
                   scratch("at-rest.wembix", bytesOf(DiskFile::save(Disk::mint(me())))),
                   QFileInfo(folder).path()});
    shown.content->onDropFile(QUrl::fromLocalFile(scratch("c.wembix", "hello")));
    shown.content->onDropFile(QUrl::fromLocalFile(scratch("d.zip", "PK")));
    EXPECT_EQ(shown.told(),
              (QStringList{"The file “a.wembix” was not taken in: This is not a disk file.",
                           "The file “b.wembix” was not taken in: This is not a disk file.",
                           "The file “at-rest.wembix” was not taken in: That is a disk at rest, "
                           "not one sent to you. Only its holder's own app opens it.",
                           "The file “folder.wembix” could not be read: Is a directory.",
                           "The file “c.wembix” was not taken in: This is not a disk file.",
                           "The file “d.zip” was not taken in: This is not a disk file."}));
    EXPECT_FALSE(library->problem());
}

} // namespace
} // namespace vantrelle::test
