/*
 * Shows attachments as rows of a two-column tree and turns clicks on them into signals that carry
 * the attachment's name. Each refresh throws the rows away and builds them anew from the list
 * given, so a row pointer is good only until the next one. What has to last longer, such as the
 * current row or a menu's target, is therefore kept as a name. The name's exact bytes travel with
 * the row, apart from the text on show.
 */
#include "app/Window/DiskPanel/AttachmentList.h"

#include "platform/desktop/ThemeIcon.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QScrollBar>

namespace vantrelle {

namespace {

constexpr int nameColumn = 0;
constexpr int sizeColumn = 1;
constexpr int iconSide = 18;
constexpr int listMinimumHeight = 80;
constexpr int listMaximumHeight = 220;

// Earlier names win; a null icon says the theme has none of them.
QIcon themed(const QStringList& names) {
    for (const QString& name : names)
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return {};
}

} // namespace

AttachmentList::AttachmentList(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("attachments"));
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setIconSize(QSize(iconSide, iconSide));
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks anywhere on a row, its empty middle included, land on the row.
    setAllColumnsShowFocus(true);
    // Otherwise the size column would take the spare width that the name needs.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    header()->setSectionResizeMode(sizeColumn, QHeaderView::ResizeToContents);
    setMinimumHeight(listMinimumHeight);
    setMaximumHeight(listMaximumHeight);
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row) { emit opening(nameOf(*row)); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The point is in the viewport's coordinates, not the widget's, which differ by the frame.
        // Below the last row there is no item and so no menu.
        if (QTreeWidgetItem* row = itemAt(at)) menuFor(*row)->popup(viewport()->mapToGlobal(at));
    });
}

void AttachmentList::showAttachments(const std::vector<Attachment>& attachments) {
    const QTreeWidgetItem* current = currentItem();
    // Copied before clear() deletes the row it is read from.
    const std::string currentName = current ? nameOf(*current) : std::string();
    const int scrolled = verticalScrollBar()->value();
    clear();
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // Digits of one width, so that the sizes line up down the column: the fixed-width font, as
    // Qt offers no tabular figures of the list's own font.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF());
    for (const Attachment& attachment : attachments) {
        const QString name = QString::fromStdString(attachment.name());
        auto* row = new QTreeWidgetItem(this);
        // The name as bytes, for nameOf(): the displayed text would not give back bytes that are
        // not valid UTF-8.
        row->setData(nameColumn, Qt::UserRole, QByteArray::fromStdString(attachment.name()));
        row->setIcon(nameColumn, iconFor(name));
        row->setText(nameColumn, name);
        row->setToolTip(nameColumn, name);
        row->setText(sizeColumn, sizeText(attachment.data().size()));
        row->setTextAlignment(sizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setForeground(sizeColumn, secondary);
        row->setFont(sizeColumn, digits);
        if (attachment.name() == currentName) setCurrentItem(row);
    }
    // Comes last because clearing the rows and setting the current one can both move the view.
    verticalScrollBar()->setValue(scrolled);
}

std::string AttachmentList::nameOf(const QTreeWidgetItem& row) {
    return row.data(nameColumn, Qt::UserRole).toByteArray().toStdString();
}

QIcon AttachmentList::iconFor(const QString& name) {
    // Only the extension counts: the file is not there to look into.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // From the particular to the general: for "notes.pdf", application-pdf is tried before
    // x-office-document.
    const QIcon icon = themed({type.iconName(), type.genericIconName()});
    return icon.isNull() ? desktop::dataFileIcon() : icon;
}

QString AttachmentList::sizeText(std::size_t bytes) {
    // Decimal units, as file managers write file sizes: whole kilobytes, megabytes with one
    // decimal (no attachment reaches a gigabyte).
    const int decimals = bytes >= 1000 * 1000 ? 1 : 0;
    // In an English locale 12,345 bytes read "12 kB" and 1,500,000 read "1.5 MB".
    return QLocale().formattedDataSize(qint64(bytes), decimals, QLocale::DataSizeSIFormat);
}

QMenu* AttachmentList::menuFor(QTreeWidgetItem& row) {
    // The actions capture this copy, not the row: popup() returns at once, and the rows may be
    // rebuilt while the menu is open.
    const std::string name = nameOf(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("attachmentMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this,
            [this, name] { emit opening(name); });
    connect(menu->addAction(QStringLiteral("Save As…")), &QAction::triggered, this,
            [this, name] { emit savingAs(name); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Remove from Disk")), &QAction::triggered, this,
            [this, name] { emit removing(name); });
    return menu;
}

} // namespace vantrelle
