/*
 * Runs scripts of requests, answers and deletions against a window's SheetQueue and compares the
 * screen with an expected text after each step. Desk hands the queue functions that make named
 * dialogs, keeps a guarded pointer to each dialog made, and turns those pointers into text. Events
 * are processed in screen(), so a step's effects are judged after the queued work has run. The
 * cases cover the order of sheets, alerts in front of them, and holding and releasing the queue.
 */
#include "platform/desktop/SheetQueue.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vantrelle::desktop {
namespace {

// A window with its queue, and the dialogs asked of it by name: sheets in capitals, alerts in
// small letters. What is on screen reads as the shown dialogs by name, an alert with the
// dialog it stands over ("x/A"), then the dialogs still alive but hidden in brackets.
class Desk {
  public:
    Desk() {
        window.resize(600, 400);
        window.show();
        sheets = &SheetQueue::of(&window);
    }

    // Asks for sheet `name`; `during` runs while the queue makes it.
    void sheet(const QString& name, std::function<void()> during = {}) {
        // Name and callback are captured by value, because the queue may call this long after
        // sheet() has returned: B is made once A has closed.
        sheets->present(&window, [this, name, during] {
            if (during) during();
            return made(name);
        });
    }
    void alert(const QString& name) {
        sheets->presentAlert(&window, [this, name] { return made(name); });
    }
    // Answers or closes the dialog on screen named `name`.
    void close(const QString& name) {
        for (const QPointer<QDialog>& dialog : dialogs)
            if (dialog && dialog->objectName() == name && dialog->isVisible()) {
                // Closing a dialog can make the queue open the next one, and made() then adds to
                // the list being walked, so the loop must end right here.
                dialog->accept();
                return;
            }
        ADD_FAILURE() << "nothing on screen named " << name.toStdString();
    }
    // Deletes the dialog named `name` without closing it, as its maker's going does.
    void destroy(const QString& name) {
        // The guarded pointers turn null by themselves. An alert that has the sheet as its parent
        // is deleted with it, as Qt does with children.
        for (const QPointer<QDialog>& dialog : dialogs)
            if (dialog && dialog->objectName() == name) delete dialog.data();
    }

    QString screen() {
        QCoreApplication::processEvents();
        // processEvents leaves deferred deletions waiting here, so they are sent by hand;
        // otherwise a dialog already given up with deleteLater would still be listed in brackets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList shown;
        QStringList hidden;
        for (const QPointer<QDialog>& dialog : dialogs) {
            if (!dialog) continue;
            if (!dialog->isVisible()) {
                hidden << '(' + dialog->objectName() + ')';
                continue;
            }
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal)
                << dialog->objectName().toStdString();
            QString entry = dialog->objectName();
            // A dialog that stands on the plain window fails this cast and gets no slash.
            if (auto* over = qobject_cast<QDialog*>(dialog->parentWidget()))
                entry += '/' + over->objectName();
            shown << entry;
        }
        // Sorting makes the text independent of the order in which dialogs were made. Capitals
        // sort before small letters, hence "A x/A".
        shown.sort();
        hidden.sort();
        return (shown + hidden).join(' ');
    }

    QWidget window;
    SheetQueue* sheets;

  private:
    QDialog* made(const QString& name) {
        // The window is the parent at first, so it deletes the dialogs that are left when the Desk
        // goes.
        auto* dialog = new QDialog(&window);
        dialog->setObjectName(name);
        dialogs.push_back(dialog);
        return dialog;
    }
    std::vector<QPointer<QDialog>> dialogs;
};

TEST(SheetQueue, OneSheetAtATimeWithItsAlertInFront) {
    struct Step {
        std::function<void(Desk&)> act;
        const char* screen;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"sheets open in the order asked, each once the one before has closed",
         {{[](Desk& d) {
               d.sheet("A");
               d.sheet("B");
               d.sheet("C");
           },
           "A"},
          {[](Desk& d) { d.close("A"); }, "B"},
          {[](Desk& d) { d.close("B"); }, "C"},
          {[](Desk& d) { d.close("C"); }, ""}}},
        {"an alert opens at once in front of the sheet, which stays as it was",
         {{[](Desk& d) { d.sheet("A"); }, "A"},
          {[](Desk& d) { d.alert("x"); }, "A x/A"},
          {[](Desk& d) { d.close("x"); }, "A"}}},
        {"a sheet and an alert asked for while a sheet is made: the alert in front of it, the "
         "sheet after it",
         {{[](Desk& d) {
               // Both requests arrive while A is still being made. B is asked for first, yet x
               // opens first, because an alert does not wait for the sheet.
               d.sheet("A", [&d] {
                   d.sheet("B");
                   d.alert("x");
               });
           },
           "A x/A"},
          {[](Desk& d) { d.close("x"); }, "A"},
          {[](Desk& d) { d.close("A"); }, "B"}}},
        {"alerts take turns, an answered one goes, and a later one still shows",
         {{[](Desk& d) {
               d.alert("x");
               d.alert("y");
           },
           "x"},
          {[](Desk& d) { d.close("x"); }, "y"},
          {[](Desk& d) { d.close("y"); }, ""},
          {[](Desk& d) { d.alert("z"); }, "z"}}},
        {"a sheet asked for while an alert is up waits for it",
         {{[](Desk& d) {
               d.alert("x");
               d.sheet("A");
           },
           "x"},
          {[](Desk& d) { d.close("x"); }, "A"}}},
        {"a sheet closed under its alert stays until the alert is answered",
         {{[](Desk& d) {
               // Closing A only hides it, since x is its child and would be deleted with it. B
               // waits until x is answered too.
               d.sheet("A");
               d.alert("x");
               d.sheet("B");
           },
           "A x/A"},
          {[](Desk& d) { d.close("A"); }, "x/A (A)"},
          {[](Desk& d) { d.close("x"); }, "B"}}},
        {"an alert gone unanswered with its sheet is shown again",
         {{[](Desk& d) {
               d.sheet("A");
               d.alert("x");
           },
           "A x/A"},
          {[](Desk& d) { d.destroy("A"); }, "x"},
          {[](Desk& d) { d.close("x"); }, ""}}},
        {"nothing opens while held; released, the alert comes first",
         {{[](Desk& d) {
               // The hold has to come before the requests, or A would open at once. After release
               // x goes ahead of A although it was asked for later.
               d.sheets->hold();
               d.sheet("A");
               d.alert("x");
           },
           ""},
          {[](Desk& d) { d.sheets->release(); }, "x"},
          {[](Desk& d) { d.close("x"); }, "A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no dialog or waiting request carries over.
        Desk desk;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].act(desk);
            EXPECT_EQ(desk.screen().toStdString(), c.steps[i].screen) << "after step " << i + 1;
        }
    }
}

} // namespace
} // namespace vantrelle::desktop
