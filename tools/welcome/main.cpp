// Writes the welcome disk's label picture into a folder (the source tree's resources/).
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "tools/welcome/WelcomeLabel.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Only fonts are needed, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QByteArray bytes = vantrelle::welcome::labelPng();
    QFile out(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/welcome-label.png"));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    return 0;
}
