#pragma once

// Files opened with the application, from its command line or handed over by a later launch.
// Until the window's content first comes on screen they wait, in the order they came; then
// they are received in that order, and every later one at once.

#include <QObject>
#include <QStringList>

namespace vantrelle {

class LibraryAccess;

class AppDelegate : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The window's content is on screen: from now on files go to `library`. Receives the
    // waiting files; a later call finds none waiting.
    void attach(LibraryAccess& library);
    // Files opened with the application, as absolute paths.
    void open(const QStringList& paths);

    const QStringList& waiting() const { return waiting_; }

  private:
    LibraryAccess* library_ = nullptr;
    QStringList waiting_;
};

} // namespace vantrelle
