#pragma once

// The host's question before a README link is opened: while a link is set, an alert "Open this
// link?" shows the address with "Open", "Copy Address" and "Cancel". However it is dismissed,
// the link goes back to none.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vantrelle {

class LinkPrompt : public QObject {
    Q_OBJECT

  public:
    using Opener = std::function<bool(const QUrl&)>;

    // The alert is window-modal over `host`. Links open through the desktop's handler of their
    // scheme (QDesktopServices), never a shell; tests give an opener of their own.
    explicit LinkPrompt(QWidget* host, Opener opener = nullptr);

    const std::optional<QString>& link() const { return link_; }

    // A link asks at once; none closes the alert.
    void setLink(const std::optional<QString>& link);

    QMessageBox* alert() const { return alert_; }

  signals:
    void linkChanged();

  private:
    void open(const QString& link);
    void copyAddress(const QString& link);

    QWidget* host_;
    Opener opener_;
    std::optional<QString> link_;
    QPointer<QMessageBox> alert_;
};

} // namespace vantrelle
