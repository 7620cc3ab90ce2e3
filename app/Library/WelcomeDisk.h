#pragma once

// What the welcome disk is made of: its label from the picture the application carries, the
// shell colour it must show, its README, and the help contact it brings along.

#include "core/Bytes.h"

#include <QString>

#include <string_view>

namespace vantrelle::WelcomeDisk {

// The picture the application carries for the welcome disk's label.
inline constexpr auto labelResource = ":/vantrelle/welcome-label.png";

// The picture at `path` drawn upright over a whole label, as label pixels; a new disk's
// label when there is no such picture or it cannot be read.
Bytes label(const QString& path = QString::fromLatin1(labelResource));

// Whether a disk with this id shows the welcome disk's shell colour (the palette's fourth
// entry) in the caddy.
bool hasShell(std::string_view diskIdHex);

// The README's plain text, naming the help contact's address.
QString readmeText(const QString& email);

// The help contact the welcome disk adds to the contacts: fixed when the application is built.
struct HelpContact {
    QString name;
    QString email;
    // The public key text.
    QString key;
};
const HelpContact& helpContact();

} // namespace vantrelle::WelcomeDisk
