#pragma once

// The sheet in which the disk in hand is handed to someone: the recipient (a contact, or a
// pasted key), whether it is sealed to them, then the stamping with its live count of tries
// and "Stop". The disk panel opens it with `open()`.
//
// It closes itself with `accept()` once the send is done, after naming the new outbox entry in
// the Library's `sharing`, and with `reject()` on "Cancel" or Escape, which do nothing while
// stamping. The send belongs to the Library, not to the sheet: a sheet that goes away while
// stamping leaves the search running, and a success still files the outbox entry and sets
// `sharing`. Only "Stop" cancels it, or the Library going away.

#include "app/Library/Person.h"
#include "core/PublicKey.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrelle {

class Library;
class StampProgress;

class SendSheet final : public QDialog {
    Q_OBJECT
  public:
    SendSheet(Library& library, QString diskId, std::optional<Person> initialRecipient,
              QWidget* parent = nullptr);

    // The key the disk goes to: the chosen contact's, or the pasted one when it parses.
    std::optional<PublicKey> target() const;
    // The target is the user's own key.
    bool toSelf() const;
    bool isStamping() const { return stamping_ != nullptr; }
    // The count of tries on screen: it follows the search ten times a second.
    std::int64_t shownTries() const { return shownTries_; }

    // "Cancel" and Escape, which wait while stamping.
    void reject() override;

  private:
    QWidget* makeChooser();
    QWidget* makeStampingView();
    // Fills the picker from the contact book, keeping the chosen person where still there.
    void fillPicker();
    void pick(int index);
    // Shows the lines and the state of "Send…" that follow from the choices.
    void refresh();
    void send();
    void stop();
    void poll();
    void sent(const std::shared_ptr<StampProgress>& progress, bool done,
              const std::optional<QString>& failure);
    void showStamping(bool stamping);
    void setError(const std::optional<QString>& error);
    void fit();

    Library& library_;
    QString diskId_;
    std::optional<Person> initialRecipient_;

    // None means "Someone else…": the pasted key.
    std::optional<Person> recipient_;
    std::shared_ptr<StampProgress> stamping_;
    std::int64_t shownTries_ = 0;
    QTimer poll_;

    QWidget* chooser_;
    QWidget* stampingView_;
    QLabel* error_;
    QWidget* picker_;
    QComboBox* recipients_;
    QLabel* nobody_;
    QLineEdit* pastedKey_;
    QLabel* typo_;
    QLabel* ownKey_;
    QCheckBox* sealed_;
    QLabel* openNote_;
    QPushButton* send_;
    QLabel* tries_;
};

} // namespace vantrelle
