/*
 * Keeps a column of DockedDisk tiles in the order of the Library's outgoing list. The constructor
 * builds the heading and an empty tile column, then runs sync() once; after that outgoingChanged
 * runs it again. `tiles_` is the only record of which tiles are current, so tile() searches it and
 * sync() refills it.
 */
#include "app/Window/Sending/OutboxDock.h"

#include "app/Library/Library.h"
#include "app/Window/Sending/DockedDisk.h"
#include "app/Window/Shared/PanelStyle.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrelle {

namespace {

constexpr int dockWidth = 124;
constexpr int padding = 8;

} // namespace

OutboxDock::OutboxDock(Library& library, QWidget* parent)
    : QWidget(parent), library_(library), tiles_(new QVBoxLayout) {
    setObjectName(QStringLiteral("outbox"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);
    // Ties the dock's size to the layout's size hint, so it grows and shrinks as tiles come and
    // go.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    QLabel* title = panelStyle::headline(QStringLiteral("Outbox"), this);
    title->setAlignment(Qt::AlignHCenter);
    heading->addWidget(title);
    QLabel* how = panelStyle::paragraph(
        QStringLiteral("Drag a disk into an email or a chat, or share it, to send it."), this);
    panelStyle::caption(how);
    panelStyle::secondary(how);
    how->setAlignment(Qt::AlignHCenter);
    how->setFixedWidth(dockWidth - 2 * padding);
    // The height is worked out after the font and width are set, since both decide where the text
    // wraps: 124 - 2 * 8 leaves 108 pixels.
    how->setMinimumHeight(how->heightForWidth(how->width()));
    heading->addWidget(how);
    column->addLayout(heading);

    tiles_->setSpacing(10);
    tiles_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(tiles_);
    column->setAlignment(tiles_, Qt::AlignHCenter);

    connect(&library_, &Library::outgoingChanged, this, &OutboxDock::sync);
    sync();
}

// A retired tile is not found here, even while its drag keeps it alive, because sync() has taken
// it out of the layout.
DockedDisk* OutboxDock::tile(const QString& id) const {
    for (int i = 0; i < tiles_->count(); ++i)
        if (auto* tile = qobject_cast<DockedDisk*>(tiles_->itemAt(i)->widget());
            tile && tile->sent().id == id)
            return tile;
    return nullptr;
}

void OutboxDock::sync() {
    QHash<QString, DockedDisk*> kept;
    while (QLayoutItem* item = tiles_->takeAt(0)) {
        if (auto* tile = qobject_cast<DockedDisk*>(item->widget()))
            kept.insert(tile->sent().id, tile);
        // This frees only the layout's item; the tile itself stays a child of the dock.
        delete item;
    }
    for (const OutgoingDisk& sent : library_.outgoing()) {
        // Taking the tile out of `kept` leaves there just the tiles whose entries are gone. The
        // match is by id alone, so a kept tile goes on with the entry it was built from.
        DockedDisk* tile = kept.take(sent.id);
        if (!tile) tile = new DockedDisk(library_, sent, this);
        tiles_->addWidget(tile, 0, Qt::AlignHCenter);
    }
    // Entries that left: their tiles go, each once any drag of it is over.
    for (DockedDisk* gone : std::as_const(kept)) gone->retire();
    setVisible(!library_.outgoing().empty());
}

void OutboxDock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    panelStyle::material(painter, *this, 150, 12);
}

} // namespace vantrelle
