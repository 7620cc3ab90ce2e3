#include "app/Window/People/ContactsPanel.h"

#include "app/Library/ContactBook.h"
#include "app/Library/ContactsFile.h"
#include "app/Library/Words.h"
#include "app/Window/Shared/PanelStyle.h"
#include "platform/contacts/VCardFolder.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace vantrelle {

namespace {

constexpr int panelWidth = 560;
// The width of a line across the panel's column.
constexpr int lineWidth = panelWidth - 2 * panelStyle::margin;
const QString badKeyLine = QStringLiteral("That is not a whole key, or it has a typo in it.");
const QString mineLine = QStringLiteral("That is your own key. Paste the one they gave you.");
const QString accessFirst = QStringLiteral("Allow access to Contacts first, or untick “Put it on "
                                           "their card in Contacts”.");
const QString nameFirst = QStringLiteral("Give the key a name.");
const QString notSaved = QStringLiteral("Contacts would not save it: ");

QString sentenceOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

void answer(const std::shared_ptr<QPromise<bool>>& promise, bool stored) {
    promise->addResult(stored);
    promise->finish();
}

QLineEdit* field(const QString& placeholder, const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setObjectName(name);
    return edit;
}

// One row of the people list: the name, and the key's short form at the far end.
QWidget* personRow(const Person& person, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* name = new QLabel(person.name, row);
    name->setTextFormat(Qt::PlainText);
    auto* key = new QLabel(QString::fromStdString(person.key.shortForm()), row);
    panelStyle::caption(key);
    panelStyle::monospaced(key);
    panelStyle::secondary(key);
    layout->addWidget(name);
    layout->addStretch();
    layout->addWidget(key);
    return row;
}

} // namespace

ContactsPanel::ContactsPanel(ContactBook& book, OwnKey ownKey, std::function<void()> done,
                             QWidget* parent)
    : QWidget(parent), book_(book), ownKey_(std::move(ownKey)), done_(std::move(done)) {
    setFixedWidth(panelWidth);
    auto* column = panelStyle::column(this);

    column->addWidget(panelStyle::title(QStringLiteral("Contacts"), this));
    addPeople(*column);
    addKeyEntry(*column);
    addCardRoute(*column);
    addNewPerson(*column);
    addEnding(*column);

    connect(keyField_, &QLineEdit::textChanged, this, &ContactsPanel::refresh);
    connect(nameField_, &QLineEdit::textChanged, this, &ContactsPanel::refresh);
    connect(onCard_, &QCheckBox::toggled, this, &ContactsPanel::refresh);
    connect(picker_, &QComboBox::currentIndexChanged, this, &ContactsPanel::refresh);
    connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
    connect(doneButton_, &QPushButton::clicked, this, &ContactsPanel::finish);
    connect(allowAccess_, &QPushButton::clicked, this,
            [this] { book_.requestAccess().then(this, [this] { loadCards(); }); });
    connect(openFolder_, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl::fromLocalFile(VCardFolder::defaultRoot())); });
    connect(&book_, &ContactBook::peopleChanged, this, &ContactsPanel::showPeople);
    connect(&book_, &ContactBook::statusChanged, this, &ContactsPanel::refresh);

    setCards({});
    showPeople();
}

// Who is in the contacts, or a sentence saying nobody is yet.
void ContactsPanel::addPeople(QVBoxLayout& column) {
    nobody_ = panelStyle::paragraph(
        QStringLiteral("Nobody yet. When someone gives you their key, add it below."), this);
    panelStyle::secondary(nobody_);
    column.addWidget(nobody_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("people"));
    list_->setMinimumHeight(120);
    list_->setMaximumHeight(220);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListWidget::customContextMenuRequested, this, &ContactsPanel::showPersonMenu);
    column.addWidget(list_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column.addWidget(divider);
}

// The field for someone's key and the red line that says what is wrong with it.
void ContactsPanel::addKeyEntry(QVBoxLayout& column) {
    column.addWidget(panelStyle::headline(QStringLiteral("Add someone's key"), this));
    keyField_ = field(QStringLiteral("wembix:…"), QStringLiteral("theirKey"), this);
    panelStyle::monospaced(keyField_);
    column.addWidget(keyField_);
    // The red line under the key field keeps its room, so that "Done" stays where it is as the
    // user types.
    redLine_ = panelStyle::paragraph(badKeyLine, this);
    redLine_->setObjectName(QStringLiteral("keyProblem"));
    panelStyle::callout(redLine_);
    panelStyle::warning(redLine_);
    panelStyle::keepsRoom(redLine_);
    column.addWidget(redLine_);
}

// Whether the key goes on a card of the desktop's contacts, and the way to the access it needs.
void ContactsPanel::addCardRoute(QVBoxLayout& column) {
    onCard_ = new QCheckBox(QStringLiteral("Put it on their card in Contacts"), this);
    onCard_->setObjectName(QStringLiteral("onCard"));
    column.addWidget(onCard_);
    allowAccess_ = panelStyle::button(QStringLiteral("Allow Access to Contacts"),
                                      QStringLiteral("allowAccess"), this);
    column.addWidget(allowAccess_, 0, Qt::AlignLeft);
    denied_ = panelStyle::paragraph(Words::contactsDenied, this);
    panelStyle::callout(denied_);
    panelStyle::secondary(denied_);
    column.addWidget(denied_);
    openFolder_ = panelStyle::button(Words::openContactsFolder, QStringLiteral("openFolder"), this);
    column.addWidget(openFolder_, 0, Qt::AlignLeft);
}

// Whose key it is: a card picked, or the name and email of someone new, and "Add".
void ContactsPanel::addNewPerson(QVBoxLayout& column) {
    pickerRow_ = new QWidget(this);
    auto* pickerLayout = new QHBoxLayout(pickerRow_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    picker_ = new QComboBox(pickerRow_);
    picker_->setObjectName(QStringLiteral("picker"));
    auto* pickerLabel = new QLabel(QStringLiteral("Whose is it?"), pickerRow_);
    pickerLabel->setBuddy(picker_);
    pickerLayout->addWidget(pickerLabel);
    pickerLayout->addWidget(picker_, 1);
    column.addWidget(pickerRow_);

    nameField_ = field(QStringLiteral("Name"), QStringLiteral("newName"), this);
    emailField_ = field(QStringLiteral("Email"), QStringLiteral("newEmail"), this);
    column.addWidget(nameField_);
    column.addWidget(emailField_);
    addButton_ = panelStyle::button(QStringLiteral("Add"), QStringLiteral("add"), this);
    column.addWidget(addButton_, 0, Qt::AlignLeft);
}

// The message line and "Done". The line keeps its room as the red line does, so that "Done"
// stays where it is when a key is added or removed: room for the longest of the panel's own
// sentences, and two lines at the least, in which a name or the system's sentence of any length
// is shortened to fit.
void ContactsPanel::addEnding(QVBoxLayout& column) {
    messageLine_ = panelStyle::paragraph(QString(), this);
    messageLine_->setObjectName(QStringLiteral("message"));
    panelStyle::callout(messageLine_);
    panelStyle::secondary(messageLine_);
    panelStyle::keepsRoom(messageLine_, 2, {accessFirst, nameFirst}, lineWidth);
    column.addWidget(messageLine_);

    auto* doneRow = new QHBoxLayout;
    doneButton_ = panelStyle::button(QStringLiteral("Done"), QStringLiteral("done"), this);
    // Return anywhere in the sheet, a field included, presses "Done" through the sheet's
    // default button, and only through it: a field that ran "Done" as well would add the key
    // twice, since the first add is still saving when the second starts.
    doneButton_->setDefault(true);
    doneRow->addStretch();
    doneRow->addWidget(doneButton_);
    column.addLayout(doneRow);
    column.addStretch();
}

std::optional<PublicKey> ContactsPanel::theirKey() const {
    const QString text = keyField_->text().trimmed();
    if (text.isEmpty()) return std::nullopt;
    try {
        return PublicKey::fromText(text.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ContactsPanel::isMine() const {
    const std::optional<PublicKey> key = theirKey();
    if (!key) return false;
    const std::optional<PublicKey> own = ownKey_();
    return own && *own == *key;
}

bool ContactsPanel::onCard() const {
    return book_.usesCards() && onCard_->isChecked();
}

bool ContactsPanel::cardRouteOpen() const {
    return onCard() && book_.status() == ContactBook::Status::authorised;
}

bool ContactsPanel::needsName() const {
    return !(cardRouteOpen() && chosenCard());
}

bool ContactsPanel::nameGiven() const {
    return !ContactsFile::trimSpacesAndTabs(nameField_->text()).isEmpty();
}

std::optional<Card> ContactsPanel::chosenCard() const {
    const int index = picker_->currentIndex();
    if (index <= 0 || index > cards_.size()) return std::nullopt;
    return cards_[index - 1];
}

QFuture<bool> ContactsPanel::add() {
    const std::optional<PublicKey> key = theirKey();
    if (!key) return QtFuture::makeReadyFuture(false);

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> stored = promise->future();
    // Messages read the Name field when the contact book has finished, as the user sees it then.
    QFuture<void> saving;
    std::function<Message()> success;
    bool newCard = false;
    if (const std::optional<Card> card = chosenCard(); cardRouteOpen() && card) {
        saving = book_.add(*key, card->id);
        success = [name = card->name] { return Message{QStringLiteral("Added to "), name, "."}; };
    } else if (cardRouteOpen()) {
        saving = book_.create(nameField_->text(), emailField_->text(), *key);
        success = [this] {
            return Message{QStringLiteral("Made a card for "), nameField_->text(), "."};
        };
        newCard = true;
    } else {
        saving = book_.name(*key, nameField_->text());
        success = [this] { return Message{QStringLiteral("Added "), nameField_->text(), "."}; };
    }
    saving
        .then(this,
              [this, promise, success, newCard] {
                  setMessage(success());
                  keyField_->clear();
                  nameField_->clear();
                  emailField_->clear();
                  if (!newCard) return answer(promise, true);
                  // The new card is offered from now on.
                  loadingCards().then(this, [promise] { answer(promise, true); });
              })
        .onFailed(this, [this, promise](const std::exception& error) {
            setMessage({cardRouteOpen() ? notSaved : QString(), sentenceOf(error)});
            answer(promise, false);
        });
    return stored;
}

void ContactsPanel::finish() {
    if (keyField_->text().trimmed().isEmpty()) return done_();
    // The red line under the key field says why nothing happens.
    if (!theirKey() || isMine()) return;
    if (onCard() && !cardRouteOpen()) return setMessage({accessFirst});
    if (needsName() && !nameGiven()) return setMessage({nameFirst});
    add().then(this, [this](bool stored) {
        if (stored) done_();
    });
}

void ContactsPanel::remove(const Person& person) {
    book_.remove(person)
        .then(this,
              [this, person] {
                  setMessage(person.onCard ? Message{QStringLiteral("Took the key off "),
                                                     person.name, QStringLiteral("'s card.")}
                                           : Message{QStringLiteral("Removed "), person.name, "."});
              })
        .onFailed(this, [this](const std::exception& error) {
            setMessage({notSaved, sentenceOf(error)});
        });
}

void ContactsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (cardsLoaded_) return;
    cardsLoaded_ = true;
    loadCards();
}

void ContactsPanel::loadCards() {
    loadingCards();
}

QFuture<void> ContactsPanel::loadingCards() {
    return book_.cards().then(this, [this](QList<Card> cards) { setCards(std::move(cards)); });
}

void ContactsPanel::setCards(QList<Card> cards) {
    // The choice stays with its card when the list is read again.
    const std::optional<Card> chosen = chosenCard();
    cards_ = std::move(cards);
    QSignalBlocker blocker(picker_);
    picker_->clear();
    picker_->addItem(QStringLiteral("Someone new"));
    int index = 0;
    for (qsizetype i = 0; i < cards_.size(); ++i) {
        picker_->addItem(cards_[i].name, cards_[i].id);
        if (chosen && cards_[i].id == chosen->id) index = int(i) + 1;
    }
    picker_->setCurrentIndex(index);
    refresh();
}

void ContactsPanel::setMessage(const Message& message) {
    message_ = message.before + message.part + message.after;
    const QString shown =
        panelStyle::fitting(*messageLine_, lineWidth, message.before, message.part, message.after);
    messageLine_->setText(shown);
    // A shortened message is whole a pointer's rest away, in a tooltip that wraps as a
    // paragraph does: a tooltip of plain text is one line, as wide as the message.
    messageLine_->setToolTip(shown == *message_
                                 ? QString()
                                 : QStringLiteral("<p>%1</p>").arg(message_->toHtmlEscaped()));
    refresh();
}

void ContactsPanel::showPeople() {
    const QList<Person>& people = book_.people();
    list_->clear();
    // Rows stand by their place in the list: one card may give several people one id.
    for (const Person& person : people) {
        auto* item = new QListWidgetItem(list_);
        QWidget* row = personRow(person, list_);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    nobody_->setVisible(people.isEmpty());
    list_->setVisible(!people.isEmpty());
}

void ContactsPanel::showPersonMenu(const QPoint& at) {
    const int row = list_->row(list_->itemAt(at));
    if (row < 0 || row >= book_.people().size()) return;
    const Person person = book_.people()[row];
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Copy Key"), this, [person] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(person.key.text()));
    });
    menu->addAction(person.onCard ? QStringLiteral("Remove Key from Card")
                                  : QStringLiteral("Remove"),
                    this, [this, person] { remove(person); });
    menu->popup(list_->viewport()->mapToGlobal(at));
}

void ContactsPanel::refresh() {
    const bool keyTyped = !keyField_->text().isEmpty();
    const std::optional<PublicKey> key = theirKey();
    const bool mine = isMine();
    const bool usesCards = book_.usesCards();
    const bool toggledOn = onCard();
    const ContactBook::Status status = book_.status();
    const bool route = cardRouteOpen();

    const bool badKey = keyTyped && !key;
    if (badKey) redLine_->setText(badKeyLine);
    if (mine) redLine_->setText(mineLine);
    redLine_->setVisible(badKey || mine);
    onCard_->setVisible(usesCards);
    allowAccess_->setVisible(toggledOn && status == ContactBook::Status::notDetermined);
    const bool refused = toggledOn && (status == ContactBook::Status::denied ||
                                       status == ContactBook::Status::restricted);
    denied_->setVisible(refused);
    openFolder_->setVisible(refused);
    pickerRow_->setVisible(route);
    nameField_->setVisible(needsName());
    emailField_->setVisible(route && !chosenCard());
    addButton_->setEnabled(key && !mine && (!toggledOn || route) && (!needsName() || nameGiven()));
    messageLine_->setVisible(message_.has_value());
}

} // namespace vantrelle
