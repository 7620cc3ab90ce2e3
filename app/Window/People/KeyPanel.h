#pragma once

// The key panel: the user's public key to give to others, with a button that copies it, and
// the secret key, shown only after the device owner has authenticated and cleared again when
// the panel is hidden. While the owner is asked, the panel says so and offers Cancel; when
// nobody could be asked, the Library's problem says so. The host passes the Library and the
// owner check; the sheet around the panel adds its "Done" button.

#include "platform/owner/OwnerCheck.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrelle {

class KeyRow;
class Library;

class KeyPanel : public QWidget {
    Q_OBJECT

  public:
    KeyPanel(Library& library, OwnerCheck& owner, QWidget* parent = nullptr);
    ~KeyPanel() override;

    bool showingSecret() const { return showingSecret_; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void askOwner();
    // Calls off the check under way, if any: the key stays hidden.
    void stopAsking();
    void hideSecret();
    void refresh();

    Library& library_;
    OwnerCheck& owner_;
    bool showingSecret_ = false;
    // The check under way.
    std::optional<OwnerCheck::Asking> asking_;
    // Counts the checks asked and called off, so that an answer to a check called off (by
    // Cancel or the panel being hidden) shows nothing, even while a later check waits.
    int checks_ = 0;

    KeyRow* keyBlock_ = nullptr;
    QLabel* caution_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QPushButton* showSecret_ = nullptr;
    QWidget* waiting_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace vantrelle
