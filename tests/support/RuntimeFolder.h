#pragma once

// A runtime folder of a test's own for the application's sockets. A socket's whole path must fit
// in 108 bytes and the application's name takes 42 of them after its folder, so the folder is
// made inside the runtime folder the test runs with, which tests/support/with-private-home keeps
// short, rather than in the temporary folder, which may lie deep in the build folder.

#include <QDir>
#include <QTemporaryDir>

namespace vantrelle::test {

class RuntimeFolder {
  public:
    // Made 0700, as a runtime folder must be.
    RuntimeFolder()
        : dir_(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()) +
               QStringLiteral("/XXXXXX")) {}
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

} // namespace vantrelle::test
