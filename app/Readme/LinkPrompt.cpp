/*
 * Holds at most one link and turns it into a question whose answer opens it, copies it or drops
 * it. Setting a link queues an alert or updates the one already made; the alert's finished signal
 * then clears the link, acts on the button clicked and announces the change.
 */
#include "app/Readme/LinkPrompt.h"

#include "platform/desktop/Alert.h"
#include "platform/desktop/SheetQueue.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace vantrelle {

LinkPrompt::LinkPrompt(QWidget* host, Opener opener)
    : QObject(host), host_(host), opener_(opener ? std::move(opener) : [](const QUrl& url) {
          return QDesktopServices::openUrl(url);
      }) {}

void LinkPrompt::setLink(const std::optional<QString>& link) {
    if (link == link_) return;
    link_ = link;
    emit linkChanged();
    if (!link_) {
        // Closing runs the finished handler, which finds no link and so neither acts nor emits a
        // second time.
        if (alert_) alert_->close();
        return;
    }
    // The handler reads the link only on closing, so the buttons act on the replacement too.
    if (alert_) {
        alert_->setInformativeText(*link_);
        desktop::keepTitleWhole(*alert_);
        return;
    }
    // One request at a time: a link set while it waits is the one it shows.
    desktop::SheetQueue::of(host_).presentOnce(
        this, waiting_, [this]() -> QDialog* { return link_ ? makeAlert() : nullptr; });
}

// Needs a link to be set, since it is dereferenced; the queued callback checks that first.
QMessageBox* LinkPrompt::makeAlert() {
    auto* alert = new QMessageBox(host_);
    alert->setWindowTitle(QStringLiteral("Open this link?"));
    alert->setText(QStringLiteral("Open this link?"));
    alert->setInformativeText(*link_);
    QPushButton* openButton = alert->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    QPushButton* copyButton =
        alert->addButton(QStringLiteral("Copy Address"), QMessageBox::ActionRole);
    QPushButton* cancelButton = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(openButton);
    alert->setEscapeButton(cancelButton);
    desktop::keepTitleWhole(*alert);
    // Answered once the alert has closed, whichever way it did.
    connect(alert, &QMessageBox::finished, this, [this, alert, openButton, copyButton] {
        // Both members are cleared before acting, so a setLink made from the opener or a
        // linkChanged slot starts a new request.
        alert_ = nullptr;
        const std::optional<QString> link = std::exchange(link_, std::nullopt);
        if (!link) return;
        if (alert->clickedButton() == openButton) open(*link);
        if (alert->clickedButton() == copyButton) copyAddress(*link);
        emit linkChanged();
    });
    alert_ = alert;
    return alert;
}

void LinkPrompt::open(const QString& link) {
    // A string that does not form an address opens nothing.
    const QUrl url(link, QUrl::StrictMode);
    // "example.com/a" parses as a valid relative URL, so the scheme is checked too.
    if (url.isValid() && !url.scheme().isEmpty()) opener_(url);
}

void LinkPrompt::copyAddress(const QString& link) {
    // Only the address, as plain text.
    QGuiApplication::clipboard()->setText(link, QClipboard::Clipboard);
}

} // namespace vantrelle
