#pragma once

// A refused card operation. Its text is the sentence the user sees: the system's own message
// for a failed file operation, or one of the store's sentences.

#include <QString>

#include <stdexcept>

namespace vantrelle {

class ContactsError : public std::runtime_error {
  public:
    explicit ContactsError(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}

    QString sentence() const { return QString::fromUtf8(what()); }
};

} // namespace vantrelle
