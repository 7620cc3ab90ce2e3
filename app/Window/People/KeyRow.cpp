/*
 * Shows the public key of the Library's current key and copies it on request. `refresh()` sets the
 * texts and the visibility; it runs at construction, after a copy and at each key change.
 */
#include "app/Window/People/KeyRow.h"

#include "app/Library/Library.h"
#include "app/Window/Shared/PanelStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrelle {

KeyRow::KeyRow(const Library& library, const QString& purpose, QWidget* parent)
    : QWidget(parent), library_(library) {
    // Handed out by `column()`, so widgets a panel adds land below the key line built here.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(panelStyle::spacing);
    auto* give = panelStyle::paragraph(purpose, this);
    panelStyle::secondary(give);
    column_->addWidget(give);
    auto* row = new QHBoxLayout;
    key_ = new QLabel(this);
    key_->setObjectName(QStringLiteral("publicKey"));
    key_->setTextFormat(Qt::PlainText);
    key_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    key_->setMargin(8);
    // Mid-grey at 40 of 255, about 16 % opaque, tints light and dark backgrounds alike.
    key_->setStyleSheet(QStringLiteral("background: rgba(128, 128, 128, 40); border-radius: 6px;"));
    panelStyle::callout(key_);
    panelStyle::monospaced(key_);
    copy_ = panelStyle::button(QStringLiteral("Copy"), QStringLiteral("copy"), this);
    row->addWidget(key_);
    row->addWidget(copy_);
    row->addStretch();
    column_->addLayout(row);

    connect(copy_, &QPushButton::clicked, this, [this] {
        // Read at the click, not captured earlier, so the clipboard gets the key held now; with
        // none, it is left alone.
        const std::optional<KeyPair>& key = library_.key();
        if (!key) return;
        QGuiApplication::clipboard()->setText(QString::fromStdString(key->publicKey().text()));
        copied_ = true;
        refresh();
    });
    connect(&library_, &Library::keyChanged, this, &KeyRow::refresh);
    refresh();
}

void KeyRow::refresh() {
    const std::optional<KeyPair>& key = library_.key();
    // Hides the whole widget, and with it whatever a panel has added to the column.
    setVisible(key.has_value());
    key_->setText(key ? QString::fromStdString(key->publicKey().text()) : QString());
    copy_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

} // namespace vantrelle
