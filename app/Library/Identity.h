#pragma once

// The identity folder: one environment variable, VANTRELLE_HOME, lets one user account keep
// separate identities side by side. When it names a folder, that folder holds the identity's
// key file, its data folder and its contacts file, and the window title carries its name.

#include <QString>

#include <optional>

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

} // namespace vantrelle::Identity
