#include "app/Window/Fork/ForkView.h"

#include "app/Caddy/DiskPortrait.h"
#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Window/Shared/ClearRows.h"
#include "app/Window/Shared/DateText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrelle {

namespace {

constexpr int sheetWidth = 480;
constexpr int square = 64;
// Portraits at the size the sheet needs, not the outbox picture's.
constexpr int portraitSize = 192;

} // namespace

ForkView::ForkView(Library& library, ForkedArrival fork, QWidget* parent)
    : QDialog(parent), library_(library), fork_(std::move(fork)), heldRows_(new QVBoxLayout),
      arrivingRow_(new QVBoxLayout) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(14);
    stack->setContentsMargins(20, 20, 20, 20);

    auto* already = new QLabel(
        QStringLiteral("You already have one or more different versions of this disk:"), this);
    already->setWordWrap(true);
    stack->addWidget(already);

    heldRows_->setSpacing(6);
    heldRows_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(heldRows_);

    stack->addWidget(new QLabel(QStringLiteral("Accept this one or refuse it?"), this));

    arrivingRow_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(arrivingRow_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* refuse = new QPushButton(QStringLiteral("Refuse"), this);
    refuse->setObjectName(QStringLiteral("refuse"));
    refuse->setAutoDefault(false);
    auto* accept = new QPushButton(QStringLiteral("Accept"), this);
    accept->setObjectName(QStringLiteral("accept"));
    accept->setDefault(true);
    buttons->addWidget(refuse);
    buttons->addWidget(accept);
    stack->addLayout(buttons);
    // Escape rejects a dialog, which refuses; Return presses the default button.
    connect(refuse, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept, &QPushButton::clicked, this, &ForkView::accept);

    // The versions and their captions follow the caddy and the contacts while the sheet is open.
    connect(&library_, &Library::disksChanged, this, &ForkView::refresh);
    if (ContactBook* contacts = library_.contacts())
        connect(contacts, &ContactBook::peopleChanged, this, &ForkView::refresh);
    refresh();
}

QString ForkView::caption(const Disk& disk) const {
    if (disk.chain().empty()) return QStringLiteral("Made by you");
    // The hand-over that brought this version to the user.
    const Hop& hop = disk.chain().back();
    std::optional<Person> person;
    if (const ContactBook* contacts = library_.contacts()) person = contacts->person(hop.from());
    const QString name = person ? person->name : QString::fromStdString(hop.from().shortForm());
    return QStringLiteral("From ") + name + QStringLiteral(", ") + dateText(hop.time());
}

std::vector<Disk> ForkView::held() const {
    std::vector<Disk> versions;
    const std::string id = fork_.disk.idHex();
    for (const HeldDisk& held : library_.disks())
        if (held.disk.idHex() == id) versions.push_back(held.disk);
    return versions;
}

QWidget* ForkView::version(const Disk& disk) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("version"));
    auto* line = new QHBoxLayout(row);
    line->setSpacing(10);
    line->setContentsMargins(0, 0, 0, 0);

    const QString name = HeldDisk::name(disk);
    auto* picture = new QLabel(row);
    picture->setObjectName(QStringLiteral("picture:") + name);
    picture->setFixedSize(square, square);
    picture->setAlignment(Qt::AlignCenter);
    if (const auto found = pictures_.constFind(name); found != pictures_.constEnd())
        picture->setPixmap(QPixmap::fromImage(found->scaled(
            picture->size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    line->addWidget(picture, 0, Qt::AlignVCenter);

    auto* text = new QLabel(caption(disk), row);
    text->setObjectName(QStringLiteral("caption"));
    line->addWidget(text, 1, Qt::AlignVCenter);
    row->show();
    return row;
}

void ForkView::refresh() {
    clearRows(heldRows_);
    for (const Disk& disk : held()) heldRows_->addWidget(version(disk));
    clearRows(arrivingRow_);
    arrivingRow_->addWidget(version(fork_.disk));
}

void ForkView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (portraitsStarted_) return;
    portraitsStarted_ = true;
    // The versions as they stand now, then the arrival; rows that join later stay empty.
    toPortray_ = held();
    toPortray_.push_back(fork_.disk);
    std::reverse(toPortray_.begin(), toPortray_.end());
    QTimer::singleShot(0, this, &ForkView::portrayNext);
}

void ForkView::portrayNext() {
    // A sheet that went away draws nothing more.
    if (!isVisible()) toPortray_.clear();
    if (toPortray_.empty()) {
        Q_EMIT portraitsDone();
        return;
    }
    const Disk disk = std::move(toPortray_.back());
    toPortray_.pop_back();
    const QString name = HeldDisk::name(disk);
    try {
        const QByteArray png =
            DiskPortrait::png(CaddyDisk{name.toStdString(), disk.label().sharedPixels(),
                                        CaddyDisk::Shell::fromDiskIdHex(disk.idHex())},
                              portraitSize);
        QImage image;
        // A picture that does not decode leaves its square empty, like one that failed.
        if (image.loadFromData(png, "PNG")) {
            pictures_.insert(name, image);
            for (QLabel* square : findChildren<QLabel*>(QStringLiteral("picture:") + name))
                square->setPixmap(QPixmap::fromImage(
                    image.scaled(square->size() * devicePixelRatioF(), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation)));
        }
    } catch (const std::exception&) {
        // Nothing is reported: the version's square stays empty.
    }
    QTimer::singleShot(0, this, &ForkView::portrayNext);
}

void ForkView::accept() {
    accepting_ = true;
    // The arrival leaves the Library's hands first, whatever happens to the write.
    library_.setForked(std::nullopt);
    try {
        library_.put(fork_.disk, std::nullopt);
        library_.forgetSuperseded(fork_.disk);
    } catch (const std::exception& error) {
        library_.setProblem(sentenceOf(error));
    }
    QDialog::accept();
}

void ForkView::done(int result) {
    // Closed any other way than "Accept": the arrival is dropped, but a newer arrival that
    // replaced this one is left for its own sheet.
    if (!accepting_ && library_.forked() && library_.forked()->id == fork_.id) {
        library_.setForked(std::nullopt);
        library_.forgetSuperseded(fork_.disk);
    }
    QDialog::done(result);
}

} // namespace vantrelle
