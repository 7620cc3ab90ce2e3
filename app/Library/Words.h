#pragma once

// The texts that name this desktop's own products and places (the keyring, the file manager,
// the contacts folder). Every view and model that shows one of them takes it from here.

#include <QString>

namespace vantrelle::Words {

// Begins the start-up problem when the user's key could not be obtained.
inline const QString keyUnreadable =
    QStringLiteral("Your key could not be read from the keyring. ");

// Where the secret key is kept when no identity folder is set.
inline const QString keyInKeyring =
    QStringLiteral("in your login keyring on this computer, as “Vantrelle secret key”");

// Why the contacts panel cannot reach the cards, and the button that shows the user the folder.
inline const QString contactsDenied =
    QStringLiteral("Vantrelle is not allowed to see your contacts. Check that the contacts folder "
                   "~/.contacts can be read and written.");
inline const QString openContactsFolder = QStringLiteral("Open the Contacts Folder");

} // namespace vantrelle::Words
