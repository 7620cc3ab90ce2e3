#include "platform/desktop/HandOver.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace vantrelle::desktop {

void handOver(const QString& program, const QStringList& arguments, const QObject* context,
              std::function<void()> failed) {
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);

    // Settled once: when the program ends, or when its time to find an opener is up.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    auto waiting = std::make_shared<bool>(true);
    const auto settle = [waiting] {
        if (!std::exchange(*waiting, false)) return false;
        QGuiApplication::restoreOverrideCursor();
        return true;
    };
    QTimer::singleShot(launchTime, process, [settle] { settle(); });
    const auto end = [process, settle, context = QPointer<const QObject>(context),
                      failed = std::move(failed)](bool failure) {
        if (settle() && failure && context) failed();
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [end](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) end(true);
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [end](int code, QProcess::ExitStatus status) {
                         end(status == QProcess::CrashExit || code != 0);
                     });
    // A program still running when the application quits outlives it: deleting the process
    // would end it.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process,
                     [process] { process->setParent(nullptr); });
    process->start();
}

void openUrl(const QUrl& url, const QObject* context, std::function<void()> failed) {
    // As an encoded URL, which begins with its scheme: never read as an option, whatever the
    // file is called.
    handOver(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())}, context,
             std::move(failed));
}

} // namespace vantrelle::desktop
