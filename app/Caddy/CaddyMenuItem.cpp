/*
 * Builds a Qt menu from the host's description, descending into one submenu for each entry that
 * has children.
 */
#include "app/Caddy/CaddyMenuItem.h"

#include <QMenu>

namespace vantrelle {

namespace {

void fill(QMenu& menu, const std::vector<CaddyMenuItem>& items) {
    for (const CaddyMenuItem& item : items) {
        // The title is shown as it is written: no & makes a keyboard mnemonic.
        const QString title =
            QString::fromStdString(item.title).replace(u'&', QStringLiteral("&&"));
        if (!item.children.empty()) {
            fill(*menu.addMenu(title), item.children);
            continue;
        }
        QAction* entry = menu.addAction(title);
        // The lambda holds its own copy of the action, so the described items may go once the menu
        // is built. With the entry as context, the connection ends together with it.
        if (item.action)
            QObject::connect(entry, &QAction::triggered, entry,
                             [action = item.action] { action(); });
        else
            entry->setEnabled(false);
    }
}

} // namespace

// The caller owns the menu and must release it before the parent goes, since a Qt parent deletes
// its children.
std::unique_ptr<QMenu> CaddyMenuItem::menu(const std::vector<CaddyMenuItem>& items,
                                           QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    fill(*menu, items);
    return menu;
}

} // namespace vantrelle
