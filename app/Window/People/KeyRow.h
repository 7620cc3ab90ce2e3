#pragma once

// The user's public key as a selectable line with its Copy button, under a secondary sentence
// saying what the key is for, as the key panel and the first-run notice show it. It follows the
// Library's key and is hidden while there is none; the button says "Copied" once it has put the
// key on the clipboard. A panel may add what belongs under the key to its column.

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrelle {

class Library;

class KeyRow final : public QWidget {
    Q_OBJECT
  public:
    KeyRow(const Library& library, const QString& purpose, QWidget* parent);

    QVBoxLayout* column() const { return column_; }

  private:
    void refresh();

    const Library& library_;
    bool copied_ = false;
    QVBoxLayout* column_ = nullptr;
    QLabel* key_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace vantrelle
