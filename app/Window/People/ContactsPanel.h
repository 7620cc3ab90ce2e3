#pragma once

// The contacts panel: the people whose keys the user keeps, each with a menu to copy or
// remove the key, and a form that adds someone's key to one of their contact cards, to a new
// card or to the contacts file.
//
// The panel shows the contact book and forwards to it; it keeps only the form's own state,
// which starts afresh with every panel. The host passes how to read the user's own key (read
// again at every check, so a key that changes is seen) and what closes the panel; the panel
// loads the cards when it is first shown.

#include "app/Library/Card.h"
#include "app/Library/Person.h"
#include "core/PublicKey.h"

#include <QFuture>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace vantrelle {

class ContactBook;

class ContactsPanel : public QWidget {
    Q_OBJECT

  public:
    using OwnKey = std::function<std::optional<PublicKey>()>;

    ContactsPanel(ContactBook& book, OwnKey ownKey, std::function<void()> done,
                  QWidget* parent = nullptr);

    // Stores the form's key by the route the form shows, and answers whether it was stored.
    // On success the key, Name and Email fields are emptied; on failure they are kept and the
    // message line says why.
    QFuture<bool> add();
    // "Done": closes the panel when the key field is empty, adds the key and then closes when
    // the form is complete, and otherwise says what is missing.
    void finish();
    // Takes the person's key off their card, or out of the contacts file, at once.
    void remove(const Person& person);

    // The message line, none until an add, a removal or "Done" set it.
    const std::optional<QString>& message() const { return message_; }
    // The cards the picker offers, after "Someone new".
    const QList<Card>& cards() const { return cards_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The parts of the panel, top to bottom, each added to the panel's column.
    void addPeople(QVBoxLayout& column);
    void addKeyEntry(QVBoxLayout& column);
    void addCardRoute(QVBoxLayout& column);
    void addNewPerson(QVBoxLayout& column);
    void addEnding(QVBoxLayout& column);

    std::optional<PublicKey> theirKey() const;
    bool isMine() const;
    // The toggle counts only where it is shown.
    bool onCard() const;
    bool cardRouteOpen() const;
    bool needsName() const;
    bool nameGiven() const;
    std::optional<Card> chosenCard() const;

    void loadCards();
    QFuture<void> loadingCards();
    void setCards(QList<Card> cards);
    // A message: the panel's own words around at most one part of any length (a name, the
    // system's sentence), which is what gets shortened when the whole does not fit its line.
    struct Message {
        QString before;
        QString part = {};
        QString after = {};
    };
    void setMessage(const Message& message);
    void showPeople();
    void showPersonMenu(const QPoint& at);
    // Shows, hides and enables every part of the form for the current state.
    void refresh();

    ContactBook& book_;
    OwnKey ownKey_;
    std::function<void()> done_;
    QList<Card> cards_;
    std::optional<QString> message_;
    bool cardsLoaded_ = false;

    QLabel* nobody_;
    QListWidget* list_;
    QLineEdit* keyField_;
    QLabel* redLine_;
    QCheckBox* onCard_;
    QPushButton* allowAccess_;
    QLabel* denied_;
    QPushButton* openFolder_;
    QWidget* pickerRow_;
    QComboBox* picker_;
    QLineEdit* nameField_;
    QLineEdit* emailField_;
    QPushButton* addButton_;
    QLabel* messageLine_;
    QPushButton* doneButton_;
};

} // namespace vantrelle
