/*
 * Reads local files or takes clipboard text and passes the bytes to `library.receive`. The open
 * panel and the clipboard's file URLs both lead to receiveFiles, which goes on whatever
 * receiveFile returns. Clipboard text skips the reading step and goes over with no name.
 */
#include "app/Window/Receiving.h"

#include "app/Library/AppError.h"
#include "app/Library/PrivateFiles.h"
#include "app/Window/LibraryAccess.h"
#include "core/Format.h"
#include "core/Wrappers.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <cerrno>

namespace vantrelle::Receiving {

bool receiveFile(LibraryAccess& library, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    std::optional<QByteArray> file;
    try {
        file = PrivateFiles::read(path, qint64(Wrappers::largestInput()));
        // An empty result is not an exception, so it is turned into one here: it then takes the
        // same path to `problem`, and `*file` below is never reached without a value.
        if (!file) throw systemError(ENOENT);
    } catch (const AppError& error) {
        library.setProblem(unreadable(name, error.sentence()).sentence());
        return false;
    }
    return library.receive(*file, name);
}

void receiveFiles(LibraryAccess& library, const QStringList& paths) {
    for (const QString& path : paths) receiveFile(library, path);
}

void pickFile(LibraryAccess& library, QWidget* window) {
    auto* panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(QStringLiteral("*.%1 *.zip *.txt")
                             .arg(QLatin1StringView(Format::fileExtension.data(),
                                                    qsizetype(Format::fileExtension.size()))));
    // The Library is the connection's context, so the captured reference is not used once the
    // Library has gone.
    QObject::connect(panel, &QFileDialog::filesSelected, &library,
                     [&library](const QStringList& paths) { receiveFiles(library, paths); });
    panel->open();
}

void fromClipboard(LibraryAccess& library) {
    fromMimeData(library, QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

void fromMimeData(LibraryAccess& library, const QMimeData* data) {
    QStringList files;
    if (data && data->hasUrls()) {
        // Web links are passed over: two files and a link give two files, while links alone leave
        // the list empty and the text is tried next.
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) files.append(url.toLocalFile());
    }
    if (!files.isEmpty()) {
        receiveFiles(library, files);
        return;
    }
    if (data && data->hasText()) {
        library.receive(data->text().toUtf8(), std::nullopt);
        return;
    }
    library.setProblem(QStringLiteral("There is no disk on the clipboard."));
}

} // namespace vantrelle::Receiving
