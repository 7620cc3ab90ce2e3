// Writes the caddy's models and decals into a folder (the source tree's resources/).
#include <QDir>
#include <QFile>
#include <cstdio>

#include "tools/models/Models.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const auto& file : vantrelle::models::makeModels()) {
        QFile out(folder.filePath(QString::fromStdString(file.name)));
        if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    return 0;
}
