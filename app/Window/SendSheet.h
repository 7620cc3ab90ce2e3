#pragma once

// The sheet in which the disk in hand is handed to someone. The disk panel opens it with
// `open()`; it closes itself when the send is done or the user cancels.

#include "app/Library/Person.h"

#include <QDialog>

#include <optional>

namespace vantrelle {

class Library;

class SendSheet final : public QDialog {
    Q_OBJECT
  public:
    SendSheet(Library& library, QString diskId, std::optional<Person> initialRecipient,
              QWidget* parent = nullptr);

  private:
    Library& library_;
    QString diskId_;
    std::optional<Person> initialRecipient_;
};

} // namespace vantrelle
