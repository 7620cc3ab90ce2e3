#pragma once

// The texts that name this desktop's own products and places (the keyring, the file manager,
// the contacts folder, the ways people share files). Every view and model that shows one of them
// takes it from here.

#include <QString>

namespace vantrelle::Words {

// Begins the start-up problem when the user's key could not be obtained.
inline const QString keyUnreadable =
    QStringLiteral("Your key could not be read from the keyring. ");

// Follows the start-up problem's first words when the keyring holds two different keys under
// the application's item; also the refusal to replace them.
inline const QString twoKeysInKeyring = QStringLiteral(
    "Two different Vantrelle keys are in the keyring, both as “Vantrelle secret key”, and "
    "Vantrelle cannot tell which one is yours. Keep the one you use, remove the other with your "
    "keyring manager, and start Vantrelle again.");

// Follows the start-up problem's first words when the keyring holds several items under the
// application's item and one of them holds no key: `items` how many, `reason` the key parser's
// sentence about that one. Also the refusal to replace them.
inline QString unreadableKeyringItem(qsizetype items, const QString& reason) {
    const bool two = items == 2;
    return QStringLiteral("The keyring holds ") +
           (two ? QStringLiteral("two") : QString::number(items)) +
           QStringLiteral(" items as “Vantrelle secret key”, and one of them is no key that "
                          "Vantrelle can read (“") +
           reason +
           QStringLiteral("”), so Vantrelle cannot tell which one is yours. Keep the one you use, "
                          "remove ") +
           (two ? QStringLiteral("the other") : QStringLiteral("the others")) +
           QStringLiteral(" with your keyring manager, and start Vantrelle again.");
}

// Where the secret key is kept when no identity folder is set.
inline const QString keyInKeyring =
    QStringLiteral("in your login keyring on this computer, as “Vantrelle secret key”");

// Why the contacts panel cannot reach the cards, and the button that shows the user the folder.
inline const QString contactsDenied =
    QStringLiteral("Vantrelle is not allowed to see your contacts. Check that the contacts folder "
                   "~/.contacts can be read and written.");
inline const QString openContactsFolder = QStringLiteral("Open the Contacts Folder");

// How a sent disk leaves: the send sheet's introduction and the outbox's share button.
inline const QString sendIntroduction = QStringLiteral(
    "It is stamped and signed over to them, then you choose how it goes: email, chat and the "
    "like, or the outbox, to drag it somewhere yourself later. Once they have it, you no longer "
    "do.");
inline const QString shareHelp =
    QStringLiteral("Send it by email, chat or anything else that shares a file.");
// "Email…" when the desktop's mail hand-over (xdg-email) did not reach a mail program.
inline const QString noMailProgram = QStringLiteral(
    "No mail program could be opened to send the disk. Set one up as this desktop's email "
    "application, or choose “Save File…” and attach the file to an email yourself.");

// An attachment (`name`) or a README link the user chose to open when the desktop found no
// program to open it with: said as "Email…" says it, with the way round it the menu offers.
inline QString noProgramForFile(const QString& name) {
    return QStringLiteral("No program could be opened for “") + name +
           QStringLiteral("”. Set one up for files of its type among this desktop's default "
                          "applications, or choose “Save As…” and open the saved file yourself.");
}
inline const QString noProgramForLink = QStringLiteral(
    "No program could be opened for that link. Set one up for links like it among this "
    "desktop's default applications, or choose “Copy Address” and paste the address where you "
    "want it.");

// A link dropped on the caddy in place of the file it points to.
inline const QString linkNotFile =
    QStringLiteral("That was a link to the attachment, not the file. Some browsers drag "
                   "attachments out that way, and the link only works with your mail login. "
                   "Download the attachment first, then drag it in or double-click it.");

// The help of the disk panel's "Send…" button.
inline const QString sendHelp = QStringLiteral(
    "Stamp it for someone, then send it with email or chat, or keep it in the outbox");

} // namespace vantrelle::Words
