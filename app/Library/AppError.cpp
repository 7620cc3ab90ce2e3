#include "app/Library/AppError.h"

#include <QFileDevice>

#include <system_error>

namespace vantrelle {

AppError systemError(int error) {
    return AppError(QString::fromStdString(std::generic_category().message(error)));
}

AppError systemError(const QFileDevice& device) {
    return AppError(device.errorString());
}

namespace {

AppError because(const QString& what, const QString& reason) {
    QString sentence = what + QStringLiteral(": ") + reason;
    if (!sentence.endsWith(u'.')) sentence += u'.';
    return AppError(sentence);
}

} // namespace

AppError unreadable(const QString& name, const QString& reason) {
    return because(QStringLiteral("The file “") + name + QStringLiteral("” could not be read"),
                   reason);
}

AppError unsaved(const QString& what, const QString& reason) {
    return because(what + QStringLiteral(" could not be saved"), reason);
}

AppError notTakenIn(const QString& name, const QString& reason) {
    return because(QStringLiteral("The file “") + name + QStringLiteral("” was not taken in"),
                   reason);
}

QString sentenceOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const AppError*>(&error)) return own->sentence();
    // what() of a system_error prefixes the failed call; the user needs the reason alone.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return QString::fromStdString(system->code().message());
    // A core error and a keyring refusal carry their sentence as their text.
    return QString::fromUtf8(error.what());
}

} // namespace vantrelle
