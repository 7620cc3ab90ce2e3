// Files saved where the user chose: replaced whole or not at all.

#include "app/Library/SavedFile.h"
#include "app/Library/AppError.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vantrelle {
namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QString errorOf(const QString& path, const QByteArray& data) {
    try {
        SavedFile::write(path, data);
    } catch (const AppError& error) {
        return error.sentence();
    }
    return QString();
}

// Makes writes past `bytes` fail as on a full disk, while it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }

  private:
    rlimit saved_{};
    void (*handler_)(int) = nullptr;
};

TEST(SavedFileTest, AFileIsReplacedWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("disk.wembix"));
    ASSERT_EQ(errorOf(file, QByteArray(6000, 'a')), QString());
    EXPECT_EQ(contentOf(file), QByteArray(6000, 'a'));
    ::chmod(QFile::encodeName(file).constData(), 0640);

    // The write fails part way: the file that was there stays whole, and nothing else is left.
    {
        FileSizeLimit full(4096);
        EXPECT_EQ(errorOf(file, QByteArray(10000, 'b')),
                  QStringLiteral("The file “disk.wembix” could not be saved: File too large."));
    }
    EXPECT_EQ(contentOf(file), QByteArray(6000, 'a'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("disk.wembix")});

    ASSERT_EQ(errorOf(file, "short"), QString());
    EXPECT_EQ(contentOf(file), "short");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    EXPECT_EQ(
        errorOf(dir.filePath(QStringLiteral("missing/disk.wembix")), "x"),
        QStringLiteral("The file “disk.wembix” could not be saved: No such file or directory."));
}

} // namespace
} // namespace vantrelle
