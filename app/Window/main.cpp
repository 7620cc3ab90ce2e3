// The application's entry: one running Vantrelle per data folder. A launch that finds one
// running hands its files to it and exits; the first shows the window, and files opened with
// it wait until the window's content is on screen.

#include "app/Library/AppError.h"
#include "app/Library/Library.h"
#include "app/Library/PrivateFiles.h"
#include "app/Library/TemporaryFolders.h"
#include "app/Window/AppDelegate.h"
#include "app/Window/ContentView.h"
#include "app/Window/LibraryAccess.h"
#include "app/Window/MainWindow.h"
#include "app/Window/SingleInstance.h"
#include "platform/desktop/CaretRest.h"
#include "platform/desktop/WindowBackground.h"
#include "platform/owner/PolkitOwnerCheck.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QOpenGLContext>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void say(const QString& sentence) {
    std::fprintf(stderr, "vantrelle: %s\n", sentence.toLocal8Bit().constData());
}

// Why this launch does not start, on standard error and in an alert: a launch from the
// desktop has no terminal to read. There is no window yet for the alert to belong to.
int refuse(const QString& sentence) {
    say(sentence);
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Vantrelle"), sentence, QMessageBox::Ok);
    alert.exec();
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vantrelle;
    if (!hasDisplay()) {
        say(QStringLiteral("There is no display to show the window on: neither DISPLAY nor "
                           "WAYLAND_DISPLAY is set. Start Vantrelle from a desktop session."));
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrelle"));
    QApplication::setDesktopFileName(QStringLiteral("vantrelle"));
    // A blinking caret in the window redraws all of it, the caddy's OpenGL view included.
    desktop::CaretRest caretRest;

    QStringList files;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        files.append(QDir::cleanPath(QDir::current().absoluteFilePath(arguments[i])));

    Library::Setup setup = Library::Setup::standard();
    const QString folder = setup.folder;
    SingleInstance instance(folder);
    try {
        PrivateFiles::makeFolder(folder);
        if (!instance.claim()) {
            const std::optional<QString> unreached = SingleInstance::handOver(folder, files);
            if (!unreached) return EXIT_SUCCESS;
            return refuse(*unreached);
        }
    } catch (const AppError& error) {
        return refuse(error.sentence());
    }

    // Copies that earlier runs handed to other programs, once nobody can still be reading them.
    TemporaryFolders::sweep();

    // The caddy is drawn with OpenGL: a display that offers none cannot show it.
    if (QOpenGLContext probe; !probe.create()) {
        say(QStringLiteral("This display offers no OpenGL, which Vantrelle needs to draw the "
                           "caddy."));
        return EXIT_FAILURE;
    }

    AppDelegate delegate;
    delegate.open(files);
    QObject::connect(&instance, &SingleInstance::filesArrived, &delegate, &AppDelegate::open);

    setup.lock = instance.takeLock();
    Library library(std::move(setup));
    LibraryBridge bridge(library);
    PolkitOwnerCheck owner;
    MainWindow window(bridge);
    window.setCentralWidget(new ContentView(library, owner));
    QObject::connect(&window, &MainWindow::contentShown, &delegate,
                     [&] { delegate.attach(bridge); });
    // Every window shows its colour from the moment it is mapped, before it is drawn.
    desktop::WindowBackgrounds backgrounds;
    app.installEventFilter(&backgrounds);
    window.resize(1100, 720);
    window.show();
    const int status = QApplication::exec();
    // Before the Library lets the data folder's lock go: a launch that takes it next finds
    // nobody listening any more, rather than a socket that takes its files and never answers.
    instance.close();
    return status;
}
