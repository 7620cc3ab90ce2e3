#include "app/Window/DiskPanel/History/HistorySheet.h"
#include "app/Window/Shared/DateText.h"

#include "app/Library/LibraryFixture.h"
#include "app/Window/DiskPanel/History/HistoryLines.h"
#include "core/Format.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace vantrelle::test {
namespace {

class HistorySheetTest : public LibraryFixture {};

QStringList textsOf(const QWidget& sheet, const char* name) {
    QStringList texts;
    for (const QLabel* label : sheet.findChildren<QLabel*>(QLatin1String(name)))
        texts << label->text();
    return texts;
}

// The worked example, end to end: the user makes a disk and fills it, hands it to B, who
// relabels it and hands it back; the sheet names the user from the Library's key and B from
// the contact book.
TEST_F(HistorySheetTest, ShowsEveryHolderOfARealDiskWithNamesFromKeyAndContacts) {
    const KeyPair a = keyFrom(1), b = keyFrom(2);
    std::unique_ptr<Library> library = start();
    library->useKey(a.secretText());
    QFuture<void> named = library->contacts()->name(b.publicKey(), QStringLiteral("B"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return named.isFinished(); }));
    ASSERT_EQ(library->contacts()->people().size(), 1);

    Disk disk = pass(mintWithFile(a), a, b);
    disk.setLabel(b, Bytes(Format::labelPixelBytes, 7));
    disk = pass(disk, b, a);

    bool done = false;
    HistorySheet sheet(*library, disk, [&] { done = true; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    EXPECT_EQ(textsOf(sheet, "historyTitle"),
              (QStringList{QStringLiteral("You"), QStringLiteral("B"), QStringLiteral("You")}));
    EXPECT_EQ(textsOf(sheet, "historyLine"),
              (QStringList{QStringLiteral("Made it, changed what was on it, gave it to B"),
                           QStringLiteral("Got it from you, changed the label, gave it to you"),
                           QStringLiteral("Got it from B, has it now")}));
    QStringList dates;
    for (const CustodyEntry& entry : disk.custody()) dates << dateText(entry.since);
    EXPECT_EQ(textsOf(sheet, "historyDate"), dates);

    const QString artefacts = QStringLiteral(VANTRELLE_ARTEFACTS);
    QDir().mkpath(artefacts);
    EXPECT_TRUE(sheet.grab().save(artefacts + QStringLiteral("/history-sheet.png")));

    // "Done" is the default button: Return runs it.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(done);
    EXPECT_FALSE(sheet.isVisible());
}

} // namespace
} // namespace vantrelle::test
