#pragma once

// The identity folder: one environment variable, VANTRELLE_HOME, lets one user account keep
// separate identities side by side. When it names a folder, that folder holds the identity's
// key file, its data folder and its contacts file, and the window title carries its name.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vantrelle::Identity {

// The identity folder as an absolute, clean path, or none (the normal setting). Worked out
// from VANTRELLE_HOME the first time anyone asks, safely from any thread, and fixed for the
// rest of the process. The folder need not exist.
const std::optional<QString>& home();

// The identity's name for the window title: the folder's last component without a leading
// ".vantrelle-" or else "vantrelle-"; none without an identity folder. May be empty.
const std::optional<QString>& name();

// How a value of VANTRELLE_HOME (null when unset) becomes the identity folder: unset or empty
// gives none; a leading "~" or "~user" is the home folder of the user or of that user; a
// relative path is taken from the current directory. Shared by `home()` and its tests.
std::optional<QString> folderFor(const char* value);

// The name `name()` gives for a folder.
QString nameOf(const QString& folder);

// The identity's key file, "key" in the identity folder: the secret key text and a line feed,
// readable by the owner alone.
QString keyFile(const QString& folder);

// The secret key text from the identity folder's key file, as read (line feed included; bytes
// that are not UTF-8 become U+FFFD, which the key parser then refuses). A key file others may
// read (copied in by hand, say) is made the owner's alone as it is read. Only when there is
// no key file at all does it make one: the folder is created, a new key pair is drawn and its
// text is written with an exclusive create, so two first starts never overwrite each other's
// key (the later one reads the earlier one's). Any other failure to read, an unreadable or
// oversized file or a symbolic link (never followed) included, is thrown as `AppError` and
// leaves the file, and what a link points at, alone.
std::string homeKey(const QString& folder);

// Removes what an interrupted write of the key file left beside it: a hidden temporary file
// that may hold a whole secret key, never used. Only for the process that may write the file.
void removeLeftovers(const QString& folder);

// Writes `text` and a line feed as the key file of `folder`, replacing any older one
// atomically; the file is 0600 from its first byte. The folder must exist. Throws `AppError`
// ("Your key could not be saved: " and the system's message).
void writeHomeKey(std::string_view text, const QString& folder);

} // namespace vantrelle::Identity
