// The data folder on its own: its lock and its one-time markers.

#include "LibraryFixture.h"

#include "app/Library/DataFolder.h"

namespace vantrelle::test {
namespace {

class DataFolderTest : public LibraryFixture {};

TEST_F(DataFolderTest, ASecondUserOfALockedFolderIsShutAndWritesNoMarker) {
    DataFolder first(folder(), nullptr);
    ASSERT_TRUE(first.open());
    EXPECT_TRUE(first.locked());
    EXPECT_FALSE(first.shut());

    DataFolder second(folder(), nullptr);
    EXPECT_FALSE(second.open());
    EXPECT_TRUE(second.shut());
    EXPECT_FALSE(second.locked());
    EXPECT_EQ(second.inUseSentence(),
              QStringLiteral("Another running Vantrelle is using the data folder ") + folder() +
                  QStringLiteral(". Quit it first."));
    second.noteKeyNoticed();
    EXPECT_FALSE(first.keyNoticed());

    first.noteKeyNoticed();
    EXPECT_TRUE(second.keyNoticed());
    EXPECT_EQ(contentOf(QStringLiteral("key-noticed")), "");
}

TEST_F(DataFolderTest, TheWelcomeMarkerIsNotedOnce) {
    DataFolder data(folder(), nullptr);
    ASSERT_TRUE(data.open());
    EXPECT_TRUE(data.noteWelcome());
    EXPECT_FALSE(data.noteWelcome());
    EXPECT_EQ(contentOf(QStringLiteral("welcomed")), "");
}

} // namespace
} // namespace vantrelle::test
