/*
 * Builds the dialog once, in the constructor, from the disk and library it is given; neither is
 * kept, so later changes to them don't reach an open sheet. The key and contacts become a
 * KeyNames, historyRows() turns the custody list into rows of text with it, and rowWidget() lays
 * out each row in a scrolling list. The one thing held afterwards is the owner's callback, which
 * "Done" runs.
 */
#include "app/Window/DiskPanel/History/HistorySheet.h"

#include "app/Library/Library.h"
#include "app/Window/DiskPanel/History/HistoryLines.h"
#include "app/Window/Shared/DateText.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrelle {

namespace {

constexpr int sheetWidth = 480;
constexpr int listMinimumHeight = 240;

// The label has no parent yet: the caller must add it to a layout, whose widget then owns it.
// `relativeSize` multiplies the default font size, so 0.92 makes a 10-point font 9.2 points.
QLabel* text(const QString& words, double relativeSize, bool bold, bool secondary,
             const char* name = nullptr) {
    auto* label = new QLabel(words);
    // Contact names reach these labels, and Qt would otherwise guess the format and could render a
    // name containing tags as rich text.
    label->setTextFormat(Qt::PlainText);
    if (name) label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * relativeSize);
    font.setBold(bold);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QWidget* rowWidget(const HistoryRow& row) {
    auto* widget = new QWidget;
    auto* lines = new QVBoxLayout(widget);
    lines->setSpacing(2);
    lines->setContentsMargins(0, 2, 0, 2);
    auto* top = new QHBoxLayout;
    top->addWidget(text(row.title, 1.0, true, false, "historyTitle"));
    top->addStretch();
    top->addWidget(text(dateText(row.since), 1.0, false, true, "historyDate"));
    lines->addLayout(top);
    QLabel* line = text(row.line, 0.92, false, true, "historyLine");
    line->setWordWrap(true);
    lines->addWidget(line);
    return widget;
}

} // namespace

HistorySheet::HistorySheet(const Library& library, const Disk& disk, std::function<void()> onDone,
                           QWidget* parent)
    : QDialog(parent), onDone_(std::move(onDone)) {
    setWindowTitle(QStringLiteral("History"));
    setFixedWidth(sheetWidth);

    KeyNames names;
    if (library.key()) names.own = library.key()->publicKey();
    const ContactBook* contacts = library.contacts();
    // Runs only while historyRows() does, below. Without a contact book it finds nobody, and
    // KeyNames falls back to the key's short form.
    names.person = [contacts](const PublicKey& key) {
        return contacts ? contacts->person(key) : std::nullopt;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(text(QStringLiteral("Everyone who has held this disk"), 1.3, true, false));

    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(6, 4, 6, 4);
    for (const HistoryRow& row : historyRows(disk, names)) rowsLayout->addWidget(rowWidget(row));
    // Takes up the spare height, so a short history stays at the top of the list.
    rowsLayout->addStretch();
    auto* list = new QScrollArea;
    list->setObjectName(QStringLiteral("historyList"));
    // Keeps the rows as wide as the viewport, so long lines wrap; with no horizontal scroll bar,
    // they could otherwise be cut off.
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumHeight(listMinimumHeight);
    list->setWidget(rows);
    layout->addWidget(list, 1);

    QLabel* note = text(QStringLiteral("Times are each sender's own claim. Keys are what the disk "
                                       "records; names come from your contacts."),
                        0.85, false, true);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox;
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Calling an empty std::function throws, so a sheet without a callback just closes.
        if (onDone_) onDone_();
        accept();
    });
    layout->addWidget(buttons);
}

} // namespace vantrelle
