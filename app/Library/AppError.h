#pragma once

// The application's own error: a complete sentence the user sees unchanged. Core failures
// stay `VantrelleError`; everything the application itself refuses, and every failure of the
// file system, is an `AppError`.

#include <QString>

#include <exception>
#include <string>

class QFileDevice;

namespace vantrelle {

class AppError : public std::exception {
  public:
    explicit AppError(QString sentence)
        : sentence_(std::move(sentence)), utf8_(sentence_.toStdString()) {}

    const QString& sentence() const noexcept { return sentence_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

  private:
    QString sentence_;
    std::string utf8_;
};

// The one way a file-system failure becomes a sentence: the system's own message for the
// error number ("No space left on device"), or the device's own error text. Every module
// that touches files reports through these, so the user reads the same words everywhere.
AppError systemError(int error);
AppError systemError(const QFileDevice& device);

// What could not be read or saved, then the failure's own words, in one shape wherever it
// happens, so that the user learns what was lost and not only the system's bare words ("No
// space left on device"). `reason` is the failure's sentence, such as a `systemError`'s.
//
// A file that was not read, named, so that among several files the user can tell which one
// failed: "The file “a.wembix” could not be read: Permission denied."
AppError unreadable(const QString& name, const QString& reason);
// Something that was not saved, `what` the sentence's subject: "The order of your disks could
// not be saved: Read-only file system."
AppError unsaved(const QString& what, const QString& reason);
// A file that was read but refused, named in the same shape: "The file “a.wembix” was not taken
// in: This is not a disk file."
AppError notTakenIn(const QString& name, const QString& reason);

// The sentence the user reads for any caught error: an `AppError`'s or a core error's own
// sentence, the keyring's refusal, the system's message for a failed system call, and for
// anything else its own text.
QString sentenceOf(const std::exception& error);

} // namespace vantrelle
