#include "app/Window/AppDelegate.h"

#include "FakeLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

TEST(AppDelegate, FilesWaitForTheWindowThenComeInOrder) {
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"a", "b", "c", "d"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
        paths.append(file.fileName());
    }
    FakeLibrary library;
    AppDelegate delegate;
    delegate.open({paths[0], paths[1]});
    delegate.open({paths[2]});
    EXPECT_TRUE(library.received.isEmpty());

    delegate.attach(library);
    EXPECT_EQ(library.received, (QList<QByteArray>{"a", "b", "c"}));
    EXPECT_TRUE(delegate.waiting().isEmpty());

    // Once the window is there a file comes in at once; showing the window again receives
    // nothing twice.
    delegate.open({paths[3]});
    delegate.attach(library);
    EXPECT_EQ(library.received, (QList<QByteArray>{"a", "b", "c", "d"}));
}

} // namespace
} // namespace vantrelle
