#pragma once

// The window with its main view, as the entry makes it, on screen over a real Library, for the
// tests of what the window does with its sheets and alerts.

#include "app/Library/Library.h"
#include "app/Window/ContentView.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/MainWindow.h"
#include "platform/owner/FakeOwnerCheck.h"
#include "support/DrainEvents.h"

#include <QAction>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace vantrelle::test {

struct Window {
    LibraryBridge bridge;
    FakeOwnerCheck owner;
    MainWindow window{bridge};
    ContentView* content;

    explicit Window(Library& library)
        : bridge(library), content(new ContentView(library, owner, ContentView::Caddy::plain)) {
        window.setCentralWidget(content);
        window.resize(1100, 720);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return content->onScreen(); }));
    }

    // Every dialog on screen, by its name, an alert by its text and what it stands over.
    QStringList onScreen() const {
        drainEvents();
        QStringList shown;
        for (QDialog* dialog : window.findChildren<QDialog*>()) {
            if (!dialog->isVisible()) continue;
            QString entry = dialog->objectName();
            if (entry == "problem") {
                entry = qobject_cast<QMessageBox*>(dialog)->text();
                if (dialog->parentWidget() != &window)
                    entry += " / over " + dialog->parentWidget()->objectName();
            }
            shown << entry;
        }
        shown.sort();
        return shown;
    }
    // Answers the alert on screen; false when there is none.
    bool answer() const {
        for (auto* alert : window.findChildren<QMessageBox*>("problem"))
            if (alert->isVisible()) {
                alert->button(QMessageBox::Ok)->click();
                drainEvents();
                return true;
            }
        return false;
    }
    // The problems told one after another, answering each.
    QStringList told() const {
        QStringList texts;
        for (QStringList shown = onScreen(); shown.size() == 1 && answer(); shown = onScreen())
            texts << shown.front();
        return texts;
    }
    QAction* tool(const QString& title) const {
        for (QAction* action : content->toolbar()->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
};

inline QPushButton* button(QWidget* in, const QString& text) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

} // namespace vantrelle::test
