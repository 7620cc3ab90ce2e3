// What the desktop learns of the application from the files it installs: the menu entry
// that opens disk files, and the disk file's type, known by its name and by its first
// eight bytes.

#include "core/Format.h"
#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

const QString desktopFolder = QStringLiteral(VANTRELLE_SOURCE_DIR "/resources/desktop");
const QString mediaType = QString::fromLatin1(Format::mediaType);

// Runs a program to its end; its exit code, with everything it wrote in `output`.
int run(const QString& program, const QStringList& arguments, QByteArray& output,
        const QString& dataHome = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!dataHome.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) return -1;
    output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(DesktopEntry, PassesTheDesktopsOwnCheck) {
    QByteArray output;
    EXPECT_EQ(run(QStringLiteral("desktop-file-validate"),
                  {desktopFolder + QStringLiteral("/vantrelle.desktop")}, output),
              0);
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();
}

// The entry starts the installed executable with the chosen files and offers itself for
// disk files.
TEST(DesktopEntry, OpensDiskFiles) {
    QFile entry(desktopFolder + QStringLiteral("/vantrelle.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Vantrelle")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=vantrelle %F")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=vantrelle")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=") + mediaType + u';'));
}

QByteArray magic() {
    return QByteArray(reinterpret_cast<const char*>(Format::magic.data()), Format::magic.size());
}

// Run in a process of its own (the type database reads its folders once), with the type
// installed in the folder that VANTRELLE_TEST_MIME_FOLDER names.
TEST(DiskFileType, IsKnownByNameAndByItsFirstBytes) {
    const QString folder = qEnvironmentVariable("VANTRELLE_TEST_MIME_FOLDER");
    if (folder.isEmpty()) {
        QTemporaryDir home;
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("mime/packages"))));
        ASSERT_TRUE(QFile::copy(desktopFolder + QStringLiteral("/vantrelle.xml"),
                                home.filePath(QStringLiteral("mime/packages/vantrelle.xml"))));
        QByteArray output;
        ASSERT_EQ(run(QStringLiteral("update-mime-database"),
                      {home.filePath(QStringLiteral("mime"))}, output, home.path()),
                  0)
            << output.toStdString();
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        const std::string data = home.path().toStdString();
        test::ChildTest child("DiskFileType.IsKnownByNameAndByItsFirstBytes",
                              {"VANTRELLE_TEST_MIME_FOLDER=" + data, "XDG_DATA_HOME=" + data,
                               "XDG_DATA_DIRS=" + data + ":/usr/share"});
        EXPECT_TRUE(child.finish());
        return;
    }

    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
        const char* type;
    };
    const Case cases[] = {
        {"a disk file by its first bytes", "received", magic() + QByteArray(40, '\0'),
         "application/vnd.vantrelle.wembix"},
        {"a file named as a disk", "disk.wembix", QByteArray("not yet a disk"),
         "application/vnd.vantrelle.wembix"},
        {"a picture, whose first bytes differ in three places", "picture",
         QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\0'), "image/png"},
        {"magic that does not start the file", "late", QByteArray(" ") + magic(),
         "application/octet-stream"},
    };
    const QMimeDatabase types;
    for (const Case& c : cases) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(types.mimeTypeForFile(file.fileName()).name(), QLatin1String(c.type)) << c.what;
    }
    EXPECT_EQ(types.mimeTypeForName(mediaType).suffixes(), QStringList{QStringLiteral("wembix")});
}

} // namespace
} // namespace vantrelle
