#pragma once

// The ways files reach the Library from outside the caddy: files opened with the application,
// the open panel and the clipboard. Every file goes through one rule: only a regular file no
// larger than the largest file that can hold a disk is read, whole, and its bytes are handed
// to the Library with the file's name; anything else, every read failure and every refusal of
// what was read leaves a sentence that names the file in the Library's `problem` (which the
// window tells, each in turn) and the next file is still received.

#include <QStringList>

class QMimeData;
class QWidget;

namespace vantrelle {
class LibraryAccess;
}

namespace vantrelle::Receiving {

// Receives the file at `path` by the rule above: whether the Library took it.
bool receiveFile(LibraryAccess& library, const QString& path);
// Receives the files at `paths`, in order, by the rule above.
void receiveFiles(LibraryAccess& library, const QStringList& paths);

// Opens the open panel over `window` (window-modal, several files at once) and receives the
// chosen files in the panel's order. Cancelling does nothing. Returns at once.
void pickFile(LibraryAccess& library, QWidget* window);

// Receives what the clipboard holds: its file URLs when it has any, else its text as UTF-8,
// else the problem "There is no disk on the clipboard.".
void fromClipboard(LibraryAccess& library);
void fromMimeData(LibraryAccess& library, const QMimeData* data);

} // namespace vantrelle::Receiving
