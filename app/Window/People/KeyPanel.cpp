#include "app/Window/People/KeyPanel.h"

#include "app/Library/Library.h"
#include "app/Window/People/KeyRow.h"
#include "app/Window/Shared/PanelStyle.h"
#include "platform/owner/OwnerCheck.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace vantrelle {

namespace {

constexpr int panelWidth = 560;

// Why nobody could be asked for the password, and what helps: the desktop then shows no dialog
// at all, so the button would seem dead. Nothing for the owner's own answer.
std::optional<QString> nobodyAsked(const OwnerCheck::Answer& answer) {
    using Outcome = OwnerCheck::Outcome;
    const auto hidden = [](const QString& cause) {
        return QStringLiteral("Your secret key stays hidden: ") + cause +
               QStringLiteral(", then choose Show Secret Key again.");
    };
    switch (answer.outcome) {
    case Outcome::owner:
    case Outcome::refused:
        return std::nullopt;
    case Outcome::noSystemBus:
        return hidden("there is no system bus (D-Bus) on this computer over which to ask for your "
                      "password. Start the system's D-Bus service");
    case Outcome::noService:
        return hidden("polkit, the system service that asks for your password, does not answer. "
                      "Install or start polkit (polkitd)");
    case Outcome::notInstalled:
        return hidden("polkit, the system service that asks for your password, does not know "
                      "Vantrelle's request: the file org.vantrelle.Vantrelle.policy is missing "
                      "from polkit's actions folder. Reinstall Vantrelle");
    case Outcome::processNotFound:
        return hidden("polkit, the system service that asks for your password, cannot find "
                      "Vantrelle among this computer's processes, as when Vantrelle runs in a "
                      "container or sandbox of its own. Start Vantrelle outside it");
    case Outcome::noAgent:
        return hidden("there is nothing on this desktop to ask for your password. Start your "
                      "desktop's authentication agent (polkit agent)");
    case Outcome::polkitSays:
        return hidden(QStringLiteral("polkit, the system service that asks for your password, "
                                     "could not ask for it: “") +
                      answer.said + QStringLiteral("”. Put right what polkit says"));
    }
    return std::nullopt;
}

} // namespace

KeyPanel::KeyPanel(Library& library, OwnerCheck& owner, QWidget* parent)
    : QWidget(parent), library_(library), owner_(owner) {
    setFixedWidth(panelWidth);
    auto* column = panelStyle::column(this);
    column->addWidget(panelStyle::title(QStringLiteral("Your Key"), this));

    keyBlock_ = new KeyRow(
        library_,
        QStringLiteral("Give this line to anyone who should be able to send you a disk. They put "
                       "it on your card in their contacts."),
        this);
    QVBoxLayout* block = keyBlock_->column();

    caution_ = panelStyle::paragraph(QStringLiteral("Anyone with this can send on every disk you "
                                                    "hold. Lose it and those disks are stuck "
                                                    "with you."),
                                     keyBlock_);
    panelStyle::callout(caution_);
    panelStyle::secondary(caution_);
    block->addWidget(caution_);
    // A read-only field, so the secret can be selected but not changed, and emptied on hiding.
    secret_ = new QLineEdit(keyBlock_);
    secret_->setObjectName(QStringLiteral("secret"));
    secret_->setReadOnly(true);
    secret_->setFrame(false);
    panelStyle::callout(secret_);
    panelStyle::monospaced(secret_);
    block->addWidget(secret_);
    showSecret_ = new QPushButton(QStringLiteral("Show Secret Key"), keyBlock_);
    showSecret_->setObjectName(QStringLiteral("showSecret"));
    showSecret_->setAutoDefault(false);
    block->addWidget(showSecret_, 0, Qt::AlignLeft);
    // In the button's place while the owner is asked: the desktop's dialog may take a while to
    // come, or never come when its service does not answer, and the button would seem dead.
    waiting_ = new QWidget(keyBlock_);
    waiting_->setObjectName(QStringLiteral("waiting"));
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    cancel_ = panelStyle::button(QStringLiteral("Cancel"), QStringLiteral("cancel"), waiting_);
    auto* waitingText = panelStyle::paragraph(
        QStringLiteral("Waiting for your password in your desktop's password dialog…"), waiting_);
    panelStyle::callout(waitingText);
    panelStyle::secondary(waitingText);
    waitingRow->addWidget(cancel_);
    waitingRow->addWidget(waitingText, 1);
    block->addWidget(waiting_);
    column->addWidget(keyBlock_);
    column->addStretch();

    connect(showSecret_, &QPushButton::clicked, this, &KeyPanel::askOwner);
    connect(cancel_, &QPushButton::clicked, this, &KeyPanel::stopAsking);
    connect(&library_, &Library::keyChanged, this, [this] {
        hideSecret();
        refresh();
    });
    refresh();
}

KeyPanel::~KeyPanel() {
    stopAsking();
    hideSecret();
}

void KeyPanel::askOwner() {
    // One check at a time: the button is gone while one waits. Each press asks again; an
    // answer to a check called off is dropped. A refusal is the owner's own doing and says
    // nothing; nobody to ask is told, with why.
    if (asking_) return;
    const int asked = ++checks_;
    asking_ = owner_.check();
    // A ready answer runs the continuation at once, which drops `asking_`: attach it to a copy.
    QFuture<OwnerCheck::Answer> answer = asking_->answer;
    answer.then(this, [this, asked](const OwnerCheck::Answer& got) {
        if (asked != checks_) return;
        asking_.reset();
        if (const std::optional<QString> told = nobodyAsked(got)) library_.setProblem(*told);
        showingSecret_ = got.outcome == OwnerCheck::Outcome::owner;
        refresh();
    });
    refresh();
}

void KeyPanel::stopAsking() {
    if (!asking_) return;
    ++checks_;
    // The desktop's dialog closes with it.
    asking_->cancel();
    asking_.reset();
    refresh();
}

void KeyPanel::hideEvent(QHideEvent* event) {
    stopAsking();
    hideSecret();
    QWidget::hideEvent(event);
}

void KeyPanel::hideSecret() {
    showingSecret_ = false;
    if (!secret_) return;
    secret_->clear();
    refresh();
}

void KeyPanel::refresh() {
    const std::optional<KeyPair>& key = library_.key();
    const bool secret = showingSecret_ && key;
    const bool waiting = asking_.has_value();
    // The keyboard's focus goes from the button to Cancel and on to what takes its place,
    // rather than to "Done".
    const QWidget* focus = focusWidget();
    const bool focused = focus && (focus == showSecret_ || focus == cancel_);
    caution_->setVisible(secret);
    secret_->setVisible(secret);
    showSecret_->setVisible(!secret && !waiting);
    waiting_->setVisible(!secret && waiting);
    if (focused) {
        QWidget* next = secret ? static_cast<QWidget*>(secret_) : waiting ? cancel_ : showSecret_;
        next->setFocus();
    }
    if (secret)
        secret_->setText(QString::fromStdString(key->secretText()));
    else
        secret_->clear();
}

} // namespace vantrelle
