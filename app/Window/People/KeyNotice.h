#pragma once

// The first-run key notice: the user's public key, where the secret key is kept and why to
// back it up; while the Library holds nothing, a form through which the user replaces the new
// key with a secret key they already have. The host passes the Library and what closes the
// notice; "OK" and a key taken in call it.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace vantrelle {

class Library;

class KeyNotice : public QWidget {
    Q_OBJECT

  public:
    KeyNotice(Library& library, std::function<void()> done, QWidget* parent = nullptr);

    // The first piece of `text`, split at white space, that begins with the secret key
    // prefix; none when no piece does.
    static std::optional<QString> secret(const QString& text);
    // A file larger than this cannot be one that holds just a key and some words about it.
    static constexpr qint64 largestKeyFile = 64 * 1024;

    // "I Already Have a Key…", "Back", "Use This Key" and the reading of a chosen file.
    void useKeyForm();
    void back();
    void useThisKey();
    void takeFile(const QString& path);

    bool usingForm() const { return using_; }
    const std::optional<QString>& message() const { return message_; }

  private:
    void openFile();
    void setMessage(std::optional<QString> message);
    void refresh();

    Library& library_;
    std::function<void()> done_;
    bool using_ = false;
    std::optional<QString> message_;

    QStackedLayout* pages_ = nullptr;
    QWidget* notice_ = nullptr;
    QWidget* form_ = nullptr;
    QLabel* place_ = nullptr;
    QPushButton* haveKey_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* use_ = nullptr;
    QLineEdit* pasted_ = nullptr;
    QLabel* messageLine_ = nullptr;
};

} // namespace vantrelle
