#include "app/Window/Receiving.h"

#include "FakeLibrary.h"
#include "core/Wrappers.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrelle {
namespace {

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

// Each refused file leaves its sentence and the next file is still read; only regular files
// within the bound are read at all.
TEST(Receiving, ReadsOnlyRegularFilesWithinTheBound) {
    QTemporaryDir dir;
    const QString first = write(dir, "first.wembix", "one");
    const QString second = write(dir, "second.txt", "two");
    // Larger than any disk by one byte, and sparse: reading it would take the bound's memory.
    const QString huge = dir.filePath("huge.wembix");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(Wrappers::largestInput()) + 1));
    }
    // A pipe with no writer: reading it would wait for ever.
    const QString pipe = dir.filePath("pipe.wembix");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A link that leads back to itself.
    const QString loop = dir.filePath("loop.wembix");
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString folder = dir.filePath("Disks");
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Case {
        const char* name;
        QString path;
        QString problem;
    };
    // One sentence for every refusal, naming the file.
    const Case cases[] = {
        {"too large", huge, "The file “huge.wembix” could not be read: File too large."},
        {"a pipe", pipe, "The file “pipe.wembix” could not be read: Not a regular file."},
        {"a folder", folder, "The file “Disks” could not be read: Is a directory."},
        {"missing", dir.filePath("gone.wembix"),
         "The file “gone.wembix” could not be read: No such file or directory."},
        {"a loop of links", loop,
         "The file “loop.wembix” could not be read: Too many levels of symbolic links."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibrary library;
        Receiving::receiveFiles(library, {first, c.path, second});
        EXPECT_EQ(library.received, (QList<QByteArray>{"one", "two"}));
        // Named, so that the Library's refusal of what was read names the file too.
        EXPECT_EQ(library.names, (QList<std::optional<QString>>{"first.wembix", "second.txt"}));
        EXPECT_EQ(library.problem(), c.problem);
    }
}

TEST(Receiving, TheClipboardGivesFilesFirstThenText) {
    QTemporaryDir dir;
    const QString file = write(dir, "a.wembix", "disk");
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<QString> text;
        QList<QByteArray> received;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        {"a file and text", {QUrl::fromLocalFile(file)}, "armour", {"disk"}, std::nullopt},
        {"text only", {}, "-----BEGIN WEMBIX-----", {"-----BEGIN WEMBIX-----"}, std::nullopt},
        {"a web link with its text",
         {QUrl("https://example.org/a.wembix")},
         "https://example.org/a.wembix",
         {"https://example.org/a.wembix"},
         std::nullopt},
        {"nothing", {}, std::nullopt, {}, "There is no disk on the clipboard."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (!c.urls.isEmpty()) data.setUrls(c.urls);
        if (c.text) data.setText(*c.text);
        FakeLibrary library;
        Receiving::fromMimeData(library, &data);
        EXPECT_EQ(library.received, c.received);
        EXPECT_EQ(library.problem(), c.problem);
    }
}

} // namespace
} // namespace vantrelle
