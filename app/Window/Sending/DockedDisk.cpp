#include "app/Window/Sending/DockedDisk.h"

#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Library/SavedFile.h"
#include "app/Library/Words.h"
#include "app/Window/Sending/DragSource.h"
#include "app/Window/Shared/PanelStyle.h"
#include "core/Format.h"
#include "platform/desktop/HandOver.h"
#include "platform/desktop/ThemeIcon.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrelle {

namespace {

constexpr int tileWidth = 104;
constexpr int padding = 6;
constexpr int pictureSize = 76;
constexpr int buttonSize = 18;

// An arrow rising out of an open box.
void shareArrow(QPainter& painter) {
    QPen pen = painter.pen();
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.drawPolyline(
        QPolygonF({{5.5, 6.5}, {3.5, 6.5}, {3.5, 14.5}, {12.5, 14.5}, {12.5, 6.5}, {10.5, 6.5}}));
    painter.drawLine(QPointF(8, 1.5), QPointF(8, 10.5));
    painter.drawPolyline(QPolygonF({{5.5, 4}, {8, 1.5}, {10.5, 4}}));
}

// A tray with an arrow rising out of it.
void outboxTray(QPainter& painter) {
    QPen pen = painter.pen();
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.drawPolyline(QPolygonF({{1.5, 9.5},
                                    {1.5, 14.5},
                                    {14.5, 14.5},
                                    {14.5, 9.5},
                                    {10.5, 9.5},
                                    {10.5, 11.5},
                                    {5.5, 11.5},
                                    {5.5, 9.5},
                                    {1.5, 9.5}}));
    painter.drawLine(QPointF(8, 1.5), QPointF(8, 8.5));
    painter.drawPolyline(QPolygonF({{5.5, 4}, {8, 1.5}, {10.5, 4}}));
}

// Three dots in a ring.
void moreDots(QPainter& painter) {
    QPen pen = painter.pen();
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(pen.color());
    for (double x : {4.8, 8.0, 11.2}) painter.drawEllipse(QPointF(x, 8), 1.1, 1.1);
}

QImage pictureOf(const OutgoingDisk& sent) {
    QImage image;
    if (sent.picture && image.loadFromData(*sent.picture, "PNG")) return image;
    return desktop::dataFileIcon(128).pixmap(128).toImage();
}

QToolButton* smallButton(const QIcon& icon, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setFixedSize(buttonSize, buttonSize);
    button->setIconSize(QSize(buttonSize - 4, buttonSize - 4));
    return button;
}

} // namespace

DockedDisk::DockedDisk(Library& library, OutgoingDisk sent, QWidget* parent)
    : QFrame(parent), library_(library), sent_(std::move(sent)), picture_(pictureOf(sent_)),
      dragSource_(new DragSource(this)), to_(new QLabel(this)),
      shareButton_(smallButton(desktop::themeIcon("document-send", shareArrow),
                               QStringLiteral("share"), this)) {
    setObjectName(QStringLiteral("docked:") + sent_.id);
    setFixedWidth(tileWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(4);

    dragSource_->setObjectName(QStringLiteral("dragSource"));
    dragSource_->setFixedSize(pictureSize, pictureSize);
    dragSource_->setImage(picture_);
    const QString id = sent_.id;
    dragSource_->setFile([this] { return library_.dragFile(sent_.id); });
    // The entry goes once the drop has been answered: a receiver in this very window has
    // queued its own work with the drop by then, and goes first. Another program's answer may
    // come after the tile has gone, or the Library.
    dragSource_->setHandedOver([library = QPointer<Library>(&library), id] {
        if (library) QTimer::singleShot(0, library, [library, id] { library->forget(id); });
    });
    dragSource_->setUnused(&Library::dropDragFile);
    column->addWidget(dragSource_, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    to_->setObjectName(QStringLiteral("to"));
    to_->setTextFormat(Qt::PlainText);
    panelStyle::caption(to_);
    QFont semibold = to_->font();
    semibold.setWeight(QFont::DemiBold);
    to_->setFont(semibold);
    row->addWidget(to_, 1, Qt::AlignVCenter);

    shareButton_->setAccessibleName(QStringLiteral("Share"));
    shareButton_->setToolTip(Words::shareHelp);
    row->addWidget(shareButton_, 0, Qt::AlignVCenter);

    QToolButton* more = smallButton(desktop::themeIcon("view-more-symbolic", moreDots),
                                    QStringLiteral("more"), this);
    more->setToolTip(QStringLiteral("Save it, or take it back."));
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->addAction(QStringLiteral("Save File…"), this, &DockedDisk::save);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Take It Back"), this, [&library, id] { library.reclaim(id); });
    // Popped up rather than run in an event loop of its own, like every menu of the window.
    connect(more, &QToolButton::clicked, menu,
            [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    row->addWidget(more, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(shareButton_, &QToolButton::clicked, this, [this] { share(false); });
    connect(dragSource_, &DragSource::dragEnded, this, [this] {
        if (retired_) deleteLater();
    });
    connect(library_.contacts(), &ContactBook::peopleChanged, this, &DockedDisk::name);
    connect(&library_, &Library::sharingChanged, this, &DockedDisk::offerIfAsked);
    name();
    offerIfAsked();
}

QString DockedDisk::who() const {
    const std::optional<Person> person = library_.contacts()->person(sent_.to);
    return person ? person->name : QString::fromStdString(sent_.to.shortForm());
}

QString DockedDisk::toLine(const std::optional<QString>& name, const PublicKey& key,
                           const QFontMetrics& metrics, int room) {
    const QString to = QStringLiteral("To ");
    if (name) return metrics.elidedText(to + *name, Qt::ElideRight, room);
    // Every key starts alike: the characters after the prefix tell one from another, at its
    // start as much as at its end.
    const QString body =
        QString::fromStdString(key.text()).mid(qsizetype(Format::publicKeyPrefix.size()));
    if (metrics.horizontalAdvance(to + body) <= room) return to + body;
    const QString ellipsis(QChar(0x2026));
    QString shown = to + ellipsis;
    // One more character at a time, in turn from the start and from the end.
    for (qsizetype kept = 1; kept < body.size(); ++kept) {
        const QString longer = to + body.left((kept + 1) / 2) + ellipsis + body.right(kept / 2);
        if (metrics.horizontalAdvance(longer) > room) break;
        shown = longer;
    }
    return shown;
}

void DockedDisk::name() {
    const std::optional<Person> person = library_.contacts()->person(sent_.to);
    const QString name = who();
    const int room = tileWidth - 2 * padding - 2 * (buttonSize + 2);
    to_->setText(toLine(person ? std::optional(person->name) : std::nullopt, sent_.to,
                        to_->fontMetrics(), room));
    to_->setToolTip(QStringLiteral("To ") + name);
    dragSource_->setToolTip(QStringLiteral("Drag this into an email or a chat to send it to ") +
                            name + u'.');
}

void DockedDisk::offerIfAsked() {
    if (library_.sharing() != sent_.id) return;
    // After the update that found the request, and only once: the first of the offers queued
    // takes the request away.
    QTimer::singleShot(0, this, [this] {
        if (library_.sharing() != sent_.id) return;
        library_.setSharing(std::nullopt);
        share(true);
    });
}

void DockedDisk::share(bool outbox) {
    if (!shareButton_->isVisible() || !fileName()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("shareMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // "Outbox" leaves the disk waiting, as dismissing the menu does.
    if (outbox)
        menu->addAction(desktop::themeIcon("mail-outbox", outboxTray), QStringLiteral("Outbox"));
    // The copy is made for the mail alone, when it is chosen.
    menu->addAction(QStringLiteral("Email…"), this, [this] {
        if (const std::optional<QString> path = file()) email(*path);
    });
    menu->addAction(QStringLiteral("Save File…"), this, &DockedDisk::save);
    menu->popup(shareButton_->mapToGlobal(QPoint(0, shareButton_->height())));
}

std::optional<QString> DockedDisk::fileName() const {
    try {
        return library_.dragFileName(sent_.id);
    } catch (const std::exception&) {
        // Sharing and saving then offer nothing, and say nothing.
        return std::nullopt;
    }
}

std::optional<QString> DockedDisk::file() const {
    try {
        return library_.dragFile(sent_.id);
    } catch (const std::exception&) {
        // The mail then does not start, and nothing is said.
        return std::nullopt;
    }
}

void DockedDisk::email(const QString& path) {
    // The desktop's mail program, given the file as one argument and never through a shell.
    // The entry stays: nothing says whether the mail went. What the user does in the mail
    // program is theirs; only a hand-over that never reached one is said, even once the tile
    // has gone.
    Library* library = &library_;
    desktop::handOver(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path}, library,
                      [library] { library->setProblem(Words::noMailProgram); });
}

void DockedDisk::save() {
    const std::optional<QString> name = fileName();
    if (!name) return;
    auto* panel = new QFileDialog(this);
    panel->setObjectName(QStringLiteral("savePanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->selectFile(*name);
    connect(panel, &QFileDialog::fileSelected, this, &DockedDisk::saveTo);
    panel->open();
}

void DockedDisk::saveTo(const QString& path) {
    if (path.isEmpty()) return;
    // Exactly the bytes that were sent.
    try {
        SavedFile::write(path, QByteArrayView(sent_.file.data(), qsizetype(sent_.file.size())));
    } catch (const AppError& error) {
        library_.setProblem(error.sentence());
        return;
    }
    library_.forget(sent_.id);
}

void DockedDisk::retire() {
    retired_ = true;
    hide();
    if (!dragSource_->inDrag()) deleteLater();
}

void DockedDisk::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    panelStyle::material(painter, *this, 215, 10);
}

} // namespace vantrelle
