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

    // The alert is a sheet of the window `host` is in, opened in turn with the window's other
    // sheets. Links open through the desktop's handler of their
    // scheme (QDesktopServices), never a shell; tests give an opener of their own.
    explicit LinkPrompt(QWidget* host, Opener opener = nullptr);

    const std::optional<QString>& link() const { return link_; }

    // A link asks as soon as the window's sheets let it, about the link set by then; none
    // closes the alert.
    void setLink(const std::optional<QString>& link);

    // The alert while it is on screen.
    QMessageBox* alert() const { return alert_; }

  signals:
    void linkChanged();

  private:
    QMessageBox* makeAlert();
    void open(const QString& link);
    void copyAddress(const QString& link);

    QWidget* host_;
    Opener opener_;
    std::optional<QString> link_;
    QPointer<QMessageBox> alert_;
    bool waiting_ = false;
};

} // namespace vantrelle
