// Writes the application's icon at every size into a folder (the source tree's
// resources/icons/), as vantrelle-<size>.png.
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "tools/icon/AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Pictures only, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (const int size : vantrelle::icon::sizes()) {
        const QByteArray bytes = vantrelle::icon::png(size);
        QFile out(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/vantrelle-%1.png").arg(size));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    return 0;
}
