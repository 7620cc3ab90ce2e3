// The steps a person takes in the scenario, each through the widgets the window shows. A
// step waits for what it needs and fails naming what did not come.

#include "Driver.h"

#include "app/Caddy/CaddyView.h"
#include "app/Label/LabelCanvas.h"
#include "app/Label/LabelEditor.h"
#include "app/Library/Identity.h"
#include "app/Readme/LinkTextView.h"
#include "app/Readme/ReadmeEditor.h"
#include "app/Readme/RichText.h"
#include "app/Window/DiskPanel/DiskPanel.h"
#include "app/Window/DiskPanel/History/HistorySheet.h"
#include "app/Window/People/ContactsPanel.h"
#include "app/Window/People/DoorstepView.h"
#include "app/Window/People/KeyNotice.h"
#include "app/Window/People/KeyPanel.h"
#include "app/Window/Sending/DockedDisk.h"
#include "app/Window/Sending/DragSource.h"
#include "app/Window/Sending/SendSheet.h"
#include "platform/desktop/DropAnswer.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

namespace vantrelle::e2e {
namespace {

// The first visible widget of type T anywhere in the process.
template <class T> T* one() {
    const QList<QWidget*> all = visible<QWidget>([](QWidget* w) { return dynamic_cast<T*>(w); });
    return all.isEmpty() ? nullptr : dynamic_cast<T*>(all.first());
}

template <class T> T& await(const QString& what, int ms = 20000) {
    return *waitFor<T>([] { return one<T>(); }, what, ms);
}

QString dataFolder() {
    return QDir(Identity::home().value_or(QString())).filePath(QStringLiteral("app"));
}

qsizetype heldFiles() {
    return QDir(dataFolder() + QStringLiteral("/disks"))
        .entryList({QStringLiteral("*.wembix")}, QDir::Files)
        .size();
}

// The visible text of every label and line field under `root`, in order.
QStringList texts(QWidget& root) {
    QStringList all;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) all.append(label->text());
        if (auto* field = qobject_cast<QLineEdit*>(w)) all.append(field->text());
    }
    return all;
}

QString keyIn(QWidget& root) {
    for (const QString& text : texts(root))
        if (text.startsWith(QStringLiteral("wembix:"))) return text;
    throw StepFailed{QStringLiteral("no public key text shown")};
}

// The toolbar's button for `title` (its text may go on, as "At the Door (1)" does).
void toolbar(const QString& title) {
    auto* found = waitFor<QToolButton>(
        [&]() -> QToolButton* {
            for (QToolButton* b : visible<QToolButton>())
                if (b->isEnabled() && plain(b->text()).startsWith(title)) return b;
            return nullptr;
        },
        QStringLiteral("toolbar button “%1”").arg(title));
    QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
}

// Whether a drag from another program is over the caddy, which answers the other program's
// moves as it gets them.
DragOver* dragOver = nullptr;

void closeKeyNotice() {
    // The first launch of an identity shows its key once, when the window has been drawn; OK
    // makes the welcome disk.
    if (QTest::qWaitFor([] { return one<KeyNotice>() != nullptr; }, 5000)) click("OK");
}

} // namespace

bool ownDragUnderWay() {
    for (DragSource* source : visible<DragSource>())
        if (source->inDrag()) return true;
    return false;
}

namespace {

const bool registered = [] {
    auto& all = steps();

    // The window is on screen, titled by the identity.
    all["start"] = [](const QStringList&) {
        QWidget& w = window();
        waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); },
                  QStringLiteral("window on screen"));
        closeKeyNotice();
        return w.windowTitle();
    };

    // The public key as the key panel shows it.
    all["own-key"] = [](const QStringList&) {
        toolbar(QStringLiteral("Your Key"));
        const QString key = keyIn(await<KeyPanel>(QStringLiteral("key panel")));
        keepScreenshot(QStringLiteral("panel"));
        click(QStringLiteral("Done"));
        return key;
    };

    // A new disk, taken in hand.
    all["new-disk"] = [](const QStringList&) {
        const qsizetype before = heldFiles();
        toolbar(QStringLiteral("New Disk"));
        waitUntil([&] { return heldFiles() == before + 1; }, QStringLiteral("new disk file"));
        await<DiskPanel>(QStringLiteral("disk panel"));
        return QString();
    };

    // Words typed into the README, the last of them made a link to `address`.
    all["write-readme"] = [](const QStringList& a) {
        const QString words = a.value(0), linked = a.value(1), address = a.value(2);
        auto& editor = await<ReadmeEditor>(QStringLiteral("README editor"));
        QWidget* text = editor.textView();
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::keyClicks(text, words + u' ' + linked);
        for (qsizetype i = 0; i < linked.size(); ++i)
            QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
        auto* link = waitFor<QToolButton>(
            [] {
                const QList<QToolButton*> found = visible<QToolButton>([](QToolButton* b) {
                    return b->toolTip() == QStringLiteral("Make the selection a link") ||
                           b->text() == QStringLiteral("Make the selection a link");
                });
                return found.isEmpty() ? nullptr : found.first();
            },
            QStringLiteral("link button"));
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        auto* field = waitFor<QLineEdit>(
            [&]() -> QLineEdit* {
                QDialog* alert = editor.linkAlert();
                return alert && alert->isVisible() ? alert->findChild<QLineEdit*>() : nullptr;
            },
            QStringLiteral("link question"));
        field->selectAll();
        QTest::keyClicks(field, address);
        keepScreenshot(QStringLiteral("link"));
        click(QStringLiteral("Make Link"));
        waitUntil([&] { return !editor.isSavePending(); }, QStringLiteral("README saved"));
        return editor.textView()->toPlainText();
    };

    // The label redrawn: a pen stroke, words on the front and a picture from a file.
    all["draw-label"] = [](const QStringList& a) {
        click(QStringLiteral("Edit label"));
        auto& editor = await<LabelEditor>(QStringLiteral("label editor"));
        auto* front = waitFor<QLineEdit>(
            [&]() -> QLineEdit* {
                for (QLineEdit* f : editor.findChildren<QLineEdit*>())
                    if (f->placeholderText() == QStringLiteral("On the front")) return f;
                return nullptr;
            },
            QStringLiteral("field for the front"));
        QTest::keyClicks(front, a.value(0));
        QTest::keyClick(front, Qt::Key_Return);
        waitUntil([&] { return front->text().isEmpty(); }, QStringLiteral("words written"));
        click(QStringLiteral("Add a Picture…"));
        answerFileDialog(a.value(1));
        // A pen stroke under the picture, where the label still shows.
        click(QStringLiteral("Pen"));
        LabelCanvas& canvas = editor.canvas();
        const QRect area = canvas.rect();
        QTest::mousePress(&canvas, Qt::LeftButton, {},
                          QPoint(area.center().x() - 60, area.bottom() - 14));
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(&canvas, QPoint(area.center().x() - 60 + step * 10,
                                             area.bottom() - 14 - (step % 3) * 4));
        QTest::mouseRelease(&canvas, Qt::LeftButton, {},
                            QPoint(area.center().x() + 60, area.bottom() - 14));
        QTest::qWait(200);
        keepScreenshot(QStringLiteral("editor"));
        click(QStringLiteral("Save"));
        waitUntil([&] { return !editor.isVisible(); }, QStringLiteral("label saved"));
        return QString();
    };

    // Someone's key put into the contacts under a name.
    all["add-contact"] = [](const QStringList& a) {
        toolbar(QStringLiteral("Contacts"));
        auto& panel = await<ContactsPanel>(QStringLiteral("contacts panel"));
        auto* key = panel.findChild<QLineEdit*>(QStringLiteral("theirKey"));
        auto* name = panel.findChild<QLineEdit*>(QStringLiteral("newName"));
        if (!key || !name) throw StepFailed{QStringLiteral("no key or name field")};
        QTest::keyClicks(key, a.value(1));
        QTest::keyClicks(name, a.value(0));
        click(QStringLiteral("Add"));
        const QString added = QStringLiteral("Added ") + a.value(0) + u'.';
        auto* message = panel.findChild<QLabel*>(QStringLiteral("message"));
        waitUntil([&] { return message && message->text() == added; }, "“" + added + "”");
        keepScreenshot(QStringLiteral("panel"));
        click(QStringLiteral("Done"));
        return message->text();
    };

    // The disk in hand sent sealed, to the first contact or to a pasted key; the stamp is
    // real and may take a while.
    all["send"] = [](const QStringList& a) {
        toolbar(QStringLiteral("Send"));
        auto& sheet = await<SendSheet>(QStringLiteral("send sheet"));
        if (!a.value(0).isEmpty()) {
            // "Someone else…", first in the picker, takes a pasted key.
            if (auto* to = sheet.findChild<QComboBox*>(); to && to->isVisible())
                QTest::keyClick(to, Qt::Key_Home);
            auto* field = waitFor<QLineEdit>(
                [&]() -> QLineEdit* {
                    for (QLineEdit* f : sheet.findChildren<QLineEdit*>())
                        if (f->isVisible() && f->placeholderText() == QStringLiteral("wembix:…"))
                            return f;
                    return nullptr;
                },
                QStringLiteral("key field"));
            QTest::keyClicks(field, a.value(0));
        }
        keepScreenshot(QStringLiteral("sheet"));
        QElapsedTimer stamping;
        stamping.start();
        // The sheet deletes itself once the send is done.
        const QPointer<SendSheet> open = &sheet;
        click(QStringLiteral("Send…"));
        waitUntil([&] { return !open || !open->isVisible(); }, QStringLiteral("end of stamping"),
                  180000);
        return QStringLiteral("%1 ms").arg(stamping.elapsed());
    };

    // The sent file saved through the outbox's "Save File…".
    all["save-file"] = [](const QStringList& a) {
        auto* menu = waitFor<QMenu>(
            [] {
                const QList<QMenu*> menus = visible<QMenu>([](QMenu* m) {
                    for (QAction* item : m->actions())
                        if (plain(item->text()) == QStringLiteral("Save File…")) return true;
                    return false;
                });
                return menus.isEmpty() ? nullptr : menus.first();
            },
            QStringLiteral("share menu with “Save File…”"));
        keepScreenshot(QStringLiteral("menu"));
        for (QAction* item : menu->actions())
            if (plain(item->text()) == QStringLiteral("Save File…")) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
                break;
            }
        answerFileDialog(a.value(0));
        waitUntil([&] { return QFileInfo(a.value(0)).size() > 0; }, QStringLiteral("saved file"));
        return QString();
    };

    // The window put where the other identity's does not cover it: "x y width height".
    all["place"] = [](const QStringList& a) {
        const QStringList n = a.value(0).split(u' ');
        const QRect wanted(n.value(0).toInt(), n.value(1).toInt(), n.value(2).toInt(),
                           n.value(3).toInt());
        QWidget& w = window();
        w.setGeometry(wanted);
        waitUntil([&] { return w.geometry() == wanted; }, QStringLiteral("window in place"));
        w.raise();
        return QString();
    };

    // The disk just sent left waiting: "Outbox" chosen in the menu that offers it. The middle
    // of its tile's picture on the screen, "x y".
    all["keep-in-outbox"] = [](const QStringList&) {
        auto* menu = waitFor<QMenu>(
            [] {
                const QList<QMenu*> menus = visible<QMenu>([](QMenu* m) {
                    return !m->actions().isEmpty() &&
                           plain(m->actions().first()->text()) == QStringLiteral("Outbox");
                });
                return menus.isEmpty() ? nullptr : menus.first();
            },
            QStringLiteral("share menu with “Outbox”"));
        QTest::mouseClick(menu, Qt::LeftButton, {},
                          menu->actionGeometry(menu->actions().first()).center());
        auto* source = waitFor<DragSource>(
            [] {
                const QList<DragSource*> found = visible<DragSource>();
                return found.isEmpty() ? nullptr : found.first();
            },
            QStringLiteral("outbox tile"));
        waitUntil([&] { return !menu->isVisible(); }, QStringLiteral("menu closed"));
        const QPoint at = source->mapToGlobal(source->rect().center());
        return QStringLiteral("%1 %2").arg(at.x()).arg(at.y());
    };

    // A spot on the screen where the caddy itself shows, not a panel over it: "x y".
    all["caddy-spot"] = [](const QStringList&) {
        auto* caddy = waitFor<CaddyView>(
            [] {
                const QList<CaddyView*> found = visible<CaddyView>();
                return found.isEmpty() ? nullptr : found.first();
            },
            QStringLiteral("caddy"));
        if (!dragOver) {
            dragOver = new DragOver(caddy);
            caddy->installEventFilter(dragOver);
        }
        const QRect area = caddy->rect();
        for (int y = area.top() + area.height() / 4; y < area.bottom(); y += 20)
            for (int x = area.left() + area.width() / 4; x < area.right(); x += 20) {
                const QPoint at = caddy->mapToGlobal(QPoint(x, y));
                if (QApplication::widgetAt(at) == caddy)
                    return QStringLiteral("%1 %2").arg(at.x()).arg(at.y());
            }
        throw StepFailed{QStringLiteral("no part of the caddy uncovered")};
    };

    // A drag from another program over the caddy, which has answered it: as a person holds the
    // button until the caddy shows that it would take the drop. A program's drop is refused when
    // it ends before its receiver has answered any of its moves. Needs "caddy-spot" first.
    all["drag-over"] = [](const QStringList&) {
        waitUntil([] { return dragOver && dragOver->over; }, QStringLiteral("drag over the caddy"));
        // The answer goes out as the move is taken; let it leave.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        return QString();
    };

    // A drag out of the outbox under way, as the person holds the button.
    stepsDuringADrag().insert(QStringLiteral("in-drag"));
    all["in-drag"] = [](const QStringList&) {
        waitUntil(ownDragUnderWay, QStringLiteral("drag from the outbox"));
        return QString();
    };

    // The middle on the screen of the picture of the outbox tile for `who`, "x y".
    all["tile"] = [](const QStringList& a) {
        auto* tile = waitFor<DockedDisk>(
            [&] {
                const QList<DockedDisk*> found =
                    visible<DockedDisk>([&](DockedDisk* t) { return t->who() == a.value(0); });
                return found.isEmpty() ? nullptr : found.first();
            },
            QStringLiteral("outbox tile for %1").arg(a.value(0)));
        const QPoint at = tile->dragSource()->mapToGlobal(tile->dragSource()->rect().center());
        return QStringLiteral("%1 %2").arg(at.x()).arg(at.y());
    };

    // The button let go of at the end of a drag. A step taken while the drag runs, as this one
    // may be, runs inside the drag's own event loop, which can end only once the step has.
    stepsDuringADrag().insert(QStringLiteral("released"));
    all["released"] = [](const QStringList&) {
        waitUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; },
                  QStringLiteral("button let go"));
        return QString();
    };

    // After a drag out of the outbox, once it has been told whether it was taken (a drag never
    // dropped a moment after it ended, a dropped one once its receiver has answered): whom the
    // outbox tiles are for, in their order, "|" between.
    all["dropped"] = [](const QStringList&) {
        waitUntil([] { return !ownDragUnderWay(); }, QStringLiteral("end of the drag"));
        waitUntil([] { return desktop::dropsAwaitingAnswer() == 0; },
                  QStringLiteral("answer to the drop"));
        // What the end of the drag or its answer set off has run.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        QStringList tiles;
        for (DockedDisk* tile : visible<DockedDisk>()) tiles.append(tile->who());
        return tiles.join(u'|');
    };

    // The alert of a problem: its sentence; "OK" closes it.
    all["problem"] = [](const QStringList&) {
        auto* alert = waitFor<QMessageBox>(
            [] {
                const QList<QMessageBox*> found = visible<QMessageBox>([](QMessageBox* box) {
                    return box->objectName() == QStringLiteral("problem");
                });
                return found.isEmpty() ? nullptr : found.first();
            },
            QStringLiteral("problem alert"));
        const QString text = alert->text();
        keepScreenshot(QStringLiteral("alert"));
        click(QStringLiteral("OK"));
        waitUntil([&] { return !alert->isVisible(); }, QStringLiteral("closed alert"));
        return text;
    };

    // The outbox emptied by a hand-over.
    all["outbox-empty"] = [](const QStringList&) {
        waitUntil([] { return visible<DockedDisk>().isEmpty(); }, QStringLiteral("empty outbox"));
        return QString();
    };

    // The doorstep panel, opened by an arrival from a stranger: the sender's key.
    all["doorstep"] = [](const QStringList&) {
        auto& door = await<DoorstepView>(QStringLiteral("doorstep panel"));
        auto* from =
            waitFor<QLabel>([&] { return door.findChild<QLabel*>(QStringLiteral("from")); },
                            QStringLiteral("waiting disk"));
        return from->text().mid(QStringLiteral("From ").size());
    };

    all["let-in"] = [](const QStringList&) {
        click(QStringLiteral("Let It In"));
        keepScreenshot(QStringLiteral("let-in"));
        auto& door = await<DoorstepView>(QStringLiteral("doorstep panel"));
        waitUntil([&] { return door.findChild<QLabel*>(QStringLiteral("from")) == nullptr; },
                  QStringLiteral("empty doorstep"));
        click(QStringLiteral("Done"));
        await<DiskPanel>(QStringLiteral("disk in hand"));
        return QString();
    };

    // The README of the disk in hand: its text, then each link's address.
    all["read-readme"] = [](const QStringList&) {
        auto& editor = await<ReadmeEditor>(QStringLiteral("README editor"));
        const QTextDocument* document = editor.textView()->document();
        QStringList read{document->toPlainText()};
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (const std::optional<QString> link =
                        RichText::linkOf(it.fragment().charFormat()))
                    read.append(*link);
        return read.join(QStringLiteral(" | "));
    };

    all["attach"] = [](const QStringList& a) {
        auto& panel = await<DiskPanel>(QStringLiteral("disk panel"));
        click(QStringLiteral("Attach…"));
        answerFileDialog(a.value(0));
        const QString name = QFileInfo(a.value(0)).fileName();
        waitUntil(
            [&] {
                auto* list = panel.findChild<QTreeWidget*>(QStringLiteral("attachments"));
                if (!list || !list->isVisible()) return false;
                for (int column = 0; column < list->columnCount(); ++column)
                    if (!list->findItems(name, Qt::MatchExactly, column).isEmpty()) return true;
                return false;
            },
            QStringLiteral("attachment “%1” in the list").arg(name));
        return name;
    };

    // A disk that came in while the window showed: the disk panel holds it.
    all["arrival"] = [](const QStringList& a) {
        auto& panel = await<DiskPanel>(QStringLiteral("disk in hand"));
        waitUntil([&] { return texts(panel).contains(QStringLiteral("From ") + a.value(0)); },
                  QStringLiteral("disk from %1 in hand").arg(a.value(0)));
        return QString();
    };

    // The history sheet of the disk in hand: each row's title and line.
    all["history"] = [](const QStringList&) {
        click(QStringLiteral("History"));
        auto& sheet = await<HistorySheet>(QStringLiteral("history sheet"));
        QStringList rows;
        const QList<QLabel*> titles = sheet.findChildren<QLabel*>(QStringLiteral("historyTitle"));
        const QList<QLabel*> lines = sheet.findChildren<QLabel*>(QStringLiteral("historyLine"));
        for (qsizetype i = 0; i < titles.size(); ++i)
            rows.append(titles[i]->text() + QStringLiteral(": ") + lines.value(i)->text());
        keepScreenshot(QStringLiteral("sheet"));
        click(QStringLiteral("Done"));
        return rows.join(QStringLiteral(" / "));
    };

    // Leaves as a person does: the window closes and the application ends.
    all["quit"] = [](const QStringList&) {
        window().close();
        return QString();
    };
    return true;
}();

} // namespace
} // namespace vantrelle::e2e
