#pragma once

// The key panel: the user's public key to give to others, with a button that copies it, and
// the secret key, shown only after the device owner has authenticated and cleared again when
// the panel is hidden. When nobody could be asked, the Library's problem says so. The host passes
// the Library and the owner check; the sheet around the panel adds its "Done" button.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrelle {

class KeyRow;
class Library;
class OwnerCheck;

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
    void hideSecret();
    void refresh();

    Library& library_;
    OwnerCheck& owner_;
    bool showingSecret_ = false;
    // Counts the hidings, so that an answer to a check asked before the panel was hidden
    // shows nothing.
    int hidings_ = 0;

    KeyRow* keyBlock_ = nullptr;
    QLabel* caution_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QPushButton* showSecret_ = nullptr;
};

} // namespace vantrelle
