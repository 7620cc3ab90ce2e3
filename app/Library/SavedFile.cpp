#include "app/Library/SavedFile.h"

#include "app/Library/AppError.h"

#include <QFileInfo>
#include <QSaveFile>

namespace vantrelle::SavedFile {

void write(const QString& path, QByteArrayView data) {
    QSaveFile file(path);
    const auto failed = [&] {
        return unsaved(QStringLiteral("The file “") + QFileInfo(path).fileName() + u'”',
                       systemError(file).sentence());
    };
    // Unbuffered, so that a write cut short (a full disk) is seen here: from its buffer a
    // QSaveFile writes what fits and commits the shortened file as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw failed();
    for (qsizetype done = 0; done < data.size();) {
        const qint64 written = file.write(data.data() + done, data.size() - done);
        if (written <= 0) throw failed();
        done += qsizetype(written);
    }
    // Flushed to disk and renamed over the target; the temporary file goes on every failure.
    if (!file.commit()) throw failed();
}

} // namespace vantrelle::SavedFile
