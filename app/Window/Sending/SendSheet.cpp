/*
 * Asks whom a disk goes to and whether to seal it, then waits while the Library stamps and sends
 * it. The chooser and the stamping view share the sheet, and showStamping() swaps them.
 * `recipient_` holds the choice; when it is empty the pasted key counts, and target() gives the
 * key either way. A change of choice, key, contacts or view ends in refresh(), which sets the
 * lines and the Send button. send() keeps its StampProgress in `stamping_`: poll() reads the count
 * from it, stop() cancels through it, and sent() clears it when the outcome arrives.
 */
#include "app/Window/Sending/SendSheet.h"

#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Library/Words.h"
#include "app/Window/Sending/StampProgress.h"
#include "app/Window/Shared/PanelStyle.h"
#include "core/DiskError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace vantrelle {

namespace {

constexpr int sheetWidth = 440;
constexpr int innerSpacing = 12;
// How often the count on screen catches up with the workers.
constexpr std::chrono::milliseconds pollPeriod{100};

QVBoxLayout* stack(QWidget* widget) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(innerSpacing);
    return column;
}

QLabel* line(const QString& text, const QString& name, QWidget* parent) {
    QLabel* label = panelStyle::paragraph(text, parent);
    label->setObjectName(name);
    panelStyle::callout(label);
    return label;
}

// A red or orange line that comes and goes under a control, keeping its room.
QLabel* note(const QString& text, const QString& name, void (*colour)(QWidget*), QWidget* parent) {
    QLabel* label = line(text, name, parent);
    colour(label);
    panelStyle::keepsRoom(label);
    return label;
}

// A person without a name is shown by the short form of their key, so no row of the picker is
// blank.
QString shownName(const Person& person) {
    return person.name.isEmpty() ? QString::fromStdString(person.key.shortForm()) : person.name;
}

} // namespace

SendSheet::SendSheet(Library& library, QString diskId, std::optional<Person> initialRecipient,
                     QWidget* parent)
    : QDialog(parent), library_(library), diskId_(std::move(diskId)),
      initialRecipient_(std::move(initialRecipient)) {
    setObjectName(QStringLiteral("sendSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = panelStyle::column(this);
    // Both views must exist before fillPicker() and showStamping() run below, since these and the
    // refresh() they end in use the widgets made here.
    chooser_ = makeChooser();
    stampingView_ = makeStampingView();
    column->addWidget(chooser_);
    column->addWidget(stampingView_);
    error_ = note(QString(), QStringLiteral("error"), panelStyle::warning, this);
    column->addWidget(error_);
    column->addStretch();

    // With any contacts the given person, else the first one, is chosen; with none the key
    // field shows at once.
    const QList<Person>& people = library_.contacts()->people();
    if (initialRecipient_)
        recipient_ = initialRecipient_;
    else if (!people.isEmpty())
        recipient_ = people.first();
    fillPicker();

    connect(library_.contacts(), &ContactBook::peopleChanged, this, &SendSheet::fillPicker);
    // The Library's own key decides whether the target is the user themselves, so a new key can
    // change the own-key line and the Send button.
    connect(&library_, &Library::keyChanged, this, &SendSheet::refresh);
    poll_.setInterval(pollPeriod);
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &SendSheet::poll);
    showStamping(false);
    setError(std::nullopt);
}

QWidget* SendSheet::makeChooser() {
    auto* chooser = new QWidget(this);
    chooser->setObjectName(QStringLiteral("chooser"));
    QVBoxLayout* column = stack(chooser);
    column->addWidget(panelStyle::title(QStringLiteral("Send this disk"), chooser));
    QLabel* introduction = panelStyle::paragraph(Words::sendIntroduction, chooser);
    panelStyle::secondary(introduction);
    column->addWidget(introduction);

    // The label and the combo box sit in one widget so that fillPicker() can hide them together
    // when there is nobody to pick.
    picker_ = new QWidget(chooser);
    auto* pickerRow = new QHBoxLayout(picker_);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    auto* to = new QLabel(QStringLiteral("To"), picker_);
    recipients_ = new QComboBox(picker_);
    recipients_->setObjectName(QStringLiteral("recipient"));
    to->setBuddy(recipients_);
    pickerRow->addWidget(to);
    pickerRow->addWidget(recipients_, 1);
    column->addWidget(picker_);
    nobody_ = line(QStringLiteral("Nobody in your contacts has a Vantrelle key yet. Paste one "
                                  "below, or add one under Contacts."),
                   QStringLiteral("nobody"), chooser);
    panelStyle::secondary(nobody_);
    column->addWidget(nobody_);

    pastedKey_ = new QLineEdit(chooser);
    pastedKey_->setObjectName(QStringLiteral("pastedKey"));
    pastedKey_->setPlaceholderText(QStringLiteral("wembix:…"));
    panelStyle::monospaced(pastedKey_);
    column->addWidget(pastedKey_);
    // The key's two red lines never show together: they share one place, as tall as the
    // taller of them.
    typo_ = note(QStringLiteral("That is not a whole key, or it has a typo in it."),
                 QStringLiteral("typo"), panelStyle::warning, chooser);
    ownKey_ = note(QString(), QStringLiteral("ownKey"), panelStyle::warning, chooser);
    auto* keyLines = new QGridLayout;
    keyLines->addWidget(typo_, 0, 0);
    keyLines->addWidget(ownKey_, 0, 0);
    column->addLayout(keyLines);

    sealed_ = new QCheckBox(QStringLiteral("Seal it so only they can read it"), chooser);
    sealed_->setObjectName(QStringLiteral("sealed"));
    sealed_->setChecked(true);
    column->addWidget(sealed_);
    openNote_ =
        note(QStringLiteral("Sent open, anyone who gets hold of the file can read the disk."),
             QStringLiteral("openNote"), panelStyle::caution, chooser);
    column->addWidget(openNote_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* cancel =
        panelStyle::button(QStringLiteral("Cancel"), QStringLiteral("cancel"), chooser);
    send_ = new QPushButton(QStringLiteral("Send…"), chooser);
    send_->setObjectName(QStringLiteral("send"));
    send_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(send_);
    column->addLayout(buttons);

    // `activated` comes only from the user's own choice. The clearing and refilling in
    // fillPicker() changes the current row too, and must not reach pick() and overwrite
    // `recipient_`.
    connect(recipients_, &QComboBox::activated, this, &SendSheet::pick);
    connect(pastedKey_, &QLineEdit::textChanged, this, &SendSheet::refresh);
    connect(sealed_, &QCheckBox::toggled, this, &SendSheet::refresh);
    connect(cancel, &QPushButton::clicked, this, &SendSheet::reject);
    connect(send_, &QPushButton::clicked, this, &SendSheet::send);
    return chooser;
}

QWidget* SendSheet::makeStampingView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("stamping"));
    QVBoxLayout* column = stack(view);
    column->addWidget(panelStyle::title(QStringLiteral("Stamping…"), view));
    QLabel* cost = panelStyle::paragraph(QStringLiteral("Every hand-off pays for a stamp in "
                                                        "computing time, so sending disks in "
                                                        "bulk is not free."),
                                         view);
    panelStyle::secondary(cost);
    column->addWidget(cost);
    // No value: it only shows that the search goes on.
    auto* busy = new QProgressBar(view);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    column->addWidget(busy);
    tries_ = new QLabel(view);
    tries_->setObjectName(QStringLiteral("tries"));
    // The digits keep their width as the count grows.
    panelStyle::monospaced(tries_);
    panelStyle::secondary(tries_);
    column->addWidget(tries_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(panelStyle::button(QStringLiteral("Stop"), QStringLiteral("stop"), view));
    column->addLayout(buttons);
    connect(view->findChild<QPushButton*>(QStringLiteral("stop")), &QPushButton::clicked, this,
            &SendSheet::stop);
    return view;
}

// Rebuilds the rows from the contact book, at the start and at each change of it, and selects the
// row of `recipient_` again. If that person is no longer on offer, the choice falls back to
// pasting a key.
void SendSheet::fillPicker() {
    const QList<Person>& people = library_.contacts()->people();
    // A chosen person who left the contact book is no longer offered.
    if (recipient_ && !people.contains(*recipient_) && recipient_ != initialRecipient_)
        recipient_.reset();
    recipients_->clear();
    // Each row's data tells pick() what it stands for: -1 for a pasted key, otherwise an index
    // into `people`, or the size of `people` for the person from outside. With three contacts and
    // such a person the rows carry -1, 0, 1, 2 and 3.
    recipients_->addItem(QStringLiteral("Someone else…"), -1);
    for (qsizetype i = 0; i < people.size(); ++i)
        recipients_->addItem(shownName(people[i]), int(i));
    // The person handed in stays on offer, by name, also from outside the contact book.
    if (initialRecipient_ && !people.contains(*initialRecipient_))
        recipients_->addItem(shownName(*initialRecipient_), int(people.size()));
    int chosen = 0;
    if (recipient_) {
        const qsizetype at = people.indexOf(*recipient_);
        // Contacts start at row 1, so the contact at index 1 is row 2. A recipient not found among
        // them can only be the person handed in, as others were reset above, and that person has
        // the last row: with three contacts, 5 - 1 = 4.
        chosen = at < 0 ? recipients_->count() - 1 : int(at) + 1;
    }
    recipients_->setCurrentIndex(chosen);
    // The "Someone else…" row is always there, so one row means nobody to pick; `recipient_` is
    // then empty and the key field shows.
    const bool anyone = recipients_->count() > 1;
    picker_->setVisible(anyone);
    nobody_->setVisible(!anyone);
    refresh();
}

// The row's data is an index into the contact list as it was at the last fill. It still fits
// because peopleChanged refills the rows.
void SendSheet::pick(int index) {
    const QList<Person>& people = library_.contacts()->people();
    const int person = recipients_->itemData(index).toInt();
    if (person < 0)
        recipient_.reset();
    else if (person < people.size())
        recipient_ = people[person];
    else
        recipient_ = initialRecipient_;
    refresh();
}

// A chosen person wins over whatever is still in the hidden key field. Text that does not parse as
// a key gives no target instead of an exception, so callers need only test for a value.
std::optional<PublicKey> SendSheet::target() const {
    if (recipient_) return recipient_->key;
    try {
        return PublicKey::fromText(pastedKey_->text().toStdString());
    } catch (const VantrelleError&) {
        return std::nullopt;
    }
}

bool SendSheet::toSelf() const {
    const std::optional<PublicKey> to = target();
    // Without a valid target, or while the Library has no key, there is nothing to compare and the
    // answer is false.
    return to && library_.key() && *to == library_.key()->publicKey();
}

void SendSheet::refresh() {
    const bool pasting = !recipient_;
    pastedKey_->setVisible(pasting);
    // An empty field is not called a typo.
    typo_->setVisible(pasting && !pastedKey_->text().isEmpty() && !target());
    const bool self = toSelf();
    if (self)
        ownKey_->setText(recipient_ ? QStringLiteral("The key on ") + recipient_->name +
                                          QStringLiteral("'s card is your own key. Put theirs "
                                                         "on it under Contacts.")
                                    : QStringLiteral("That is your own key."));
    ownKey_->setVisible(self);
    openNote_->setVisible(!sealed_->isChecked());
    // The own-key test is made here and not repeated in send(), so the button's state is what
    // carries it. This has to be worked out again whenever the target or the Library's key
    // changes.
    send_->setEnabled(target() && !self);
    fit();
}

// Starts the send and returns at once; the continuation below deals with the outcome. A call
// without a target, or during a running send, does nothing.
void SendSheet::send() {
    const std::optional<PublicKey> to = target();
    if (!to || isStamping()) return;
    setError(std::nullopt);
    std::shared_ptr<StampProgress> progress = StampProgress::make();
    // Set before showStamping(true), whose first poll() would otherwise return early and leave the
    // last send's count on screen. The continuation holds the same object, which lets sent() tell
    // this send from another.
    stamping_ = progress;
    showStamping(true);

    // The outcome is handled in the Library's context, not the sheet's: a sheet that went away
    // still lets a finished send name its outbox entry for sharing.
    QPointer<SendSheet> sheet(this);
    Library* library = &library_;
    // With the Library as context the continuation does not run once the Library has gone, so the
    // plain `library` pointer is good inside it.
    library_.send(diskId_, *to, sealed_->isChecked(), progress->control())
        .then(library, [sheet, library, progress](QFuture<OutgoingDisk> outcome) {
            std::optional<OutgoingDisk> entry;
            std::optional<QString> failure;
            try {
                // The continuation takes the future and not its value, so it runs for a failed
                // send too; result() then throws the failure here.
                entry = outcome.result();
            } catch (const VantrelleError& error) {
                // "Stop" brings the chooser back without a word.
                if (error.code() != DiskError::cancelled) failure = sentenceOf(error);
            } catch (const std::exception& error) {
                failure = sentenceOf(error);
            }
            // The entry's tile answers this request by clearing it and opening its share menu with
            // "Outbox" first. It looks both when it is built and when the request changes, so
            // either may come first.
            if (entry) library->setSharing(entry->id);
            if (sheet) sheet->sent(progress, entry.has_value(), failure);
        });
}

// Brings the sheet out of stamping in one of three ways: done closes it, a failure shows its
// sentence over the chooser's return, and neither means the user stopped it, which clears the
// error line.
void SendSheet::sent(const std::shared_ptr<StampProgress>& progress, bool done,
                     const std::optional<QString>& failure) {
    // An outcome that does not belong to the send now being waited for changes nothing here.
    if (progress != stamping_) return;
    if (done) {
        stamping_.reset();
        // The sheet closes before the views are swapped, so the chooser is not seen coming back.
        // The swap is still needed, as it stops the poll timer.
        accept();
        showStamping(false);
        return;
    }
    setError(failure);
    stamping_.reset();
    showStamping(false);
}

void SendSheet::stop() {
    // The sheet stays on the stamping view until the workers have noticed and the send has
    // failed as cancelled.
    if (stamping_) stamping_->stop();
}

void SendSheet::poll() {
    if (!stamping_) return;
    // The count is only read here, at the timer's pace; the workers do not touch the label.
    shownTries_ = stamping_->tries();
    tries_->setText(QStringLiteral("%1 tries").arg(shownTries_));
}

void SendSheet::showStamping(bool stamping) {
    chooser_->setVisible(!stamping);
    stampingView_->setVisible(stamping);
    if (stamping) {
        // A new send counts from 0 at once.
        poll();
        poll_.start();
    } else {
        poll_.stop();
    }
    // Runs last because it ends in fit(), which must measure the view that is now visible.
    refresh();
}

// No value empties and hides the line, so a sentence from an earlier attempt does not stay once a
// new send starts.
void SendSheet::setError(const std::optional<QString>& error) {
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    fit();
}

void SendSheet::fit() {
    // As tall as the lines need at the sheet's own width: wrapped lines make the height
    // depend on it.
    layout()->activate();
    // The layout is activated first so that lines just shown, hidden or reworded count in this
    // height.
    resize(sheetWidth, heightForWidth(sheetWidth));
}

// Cancel, Escape and the window's close button all come through here. While stamping they are
// ignored, which leaves "Stop" as the user's way out; a finished send closes the sheet with
// accept() and is not held up.
void SendSheet::reject() {
    if (isStamping()) return;
    QDialog::reject();
}

} // namespace vantrelle
