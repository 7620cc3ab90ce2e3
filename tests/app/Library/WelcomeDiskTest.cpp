// The pieces of the welcome disk: its label from the picture the application carries, the
// shell colour rule, the README text and the help contact set when building.

#include "app/Library/WelcomeDisk.h"

#include "app/Label/LabelArt.h"
#include "core/PublicKey.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrelle {
namespace {

TEST(WelcomeDisk, LabelIsThePictureTheApplicationCarries) {
    const Bytes label = WelcomeDisk::label();
    ASSERT_EQ(label.size(), 307200u);
    EXPECT_NE(label, LabelArt::newDiskLabel());
    // The welcome picture is on yellow paper, corner to corner.
    EXPECT_EQ((Bytes{label[0], label[1], label[2]}), (Bytes{245, 224, 138}));
    const size_t last = label.size() - 3;
    EXPECT_EQ((Bytes{label[last], label[last + 1], label[last + 2]}), (Bytes{245, 224, 138}));
}

TEST(WelcomeDisk, WithoutAPictureTheLabelIsANewDisksOne) {
    QTemporaryDir dir;
    const QString notPicture = dir.filePath(QStringLiteral("not-a-picture.png"));
    QFile file(notPicture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG but nothing after");
    file.close();
    EXPECT_EQ(WelcomeDisk::label(dir.filePath(QStringLiteral("missing.png"))),
              LabelArt::newDiskLabel());
    EXPECT_EQ(WelcomeDisk::label(notPicture), LabelArt::newDiskLabel());
}

TEST(WelcomeDisk, ShellIsThePalettesFourthColour) {
    const struct {
        const char* idHex;
        bool welcome;
    } cases[] = {
        {"03aa", true}, {"0d", true},  {"fd00", true}, {"f1", false}, // 241 % 10 = 1
        {"00", false},  {"04", false}, {"", false},    {"zz", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WelcomeDisk::hasShell(c.idHex), c.welcome) << c.idHex;
}

TEST(WelcomeDisk, ReadmeNamesTheHelpAddress) {
    EXPECT_EQ(WelcomeDisk::readmeText(QStringLiteral("desk@example.org")),
              QStringLiteral("Welcome to Vantrelle!\n\nIf you need help, just type your question "
                             "on this disk and send it to desk@example.org."));
}

// The build settings give a key that reads as a key, a name and an address.
TEST(WelcomeDisk, HelpContactIsUsable) {
    const WelcomeDisk::HelpContact& help = WelcomeDisk::helpContact();
    EXPECT_NO_THROW(PublicKey::fromText(help.key.toStdString()));
    EXPECT_FALSE(help.name.trimmed().isEmpty());
    EXPECT_TRUE(help.email.contains(u'@'));
}

} // namespace
} // namespace vantrelle
