/*
 * Checks how an environment value turns into an identity folder, how a folder gives a name, and
 * that the answer stays fixed for the life of a process. The first two run tables of cases through
 * static functions and print the failing case. The last needs child processes, because a value
 * once read cannot be read afresh in the same one.
 */
#include "app/Library/Identity.h"
#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>

namespace vantrelle {
namespace {

// Looked up in the user database because root's home differs between systems.
QString homeOfRoot() {
    passwd* root = ::getpwnam("root");
    return root != nullptr ? QString::fromLocal8Bit(root->pw_dir) : QString();
}

TEST(Identity, FolderForEnvironmentValues) {
    // Cleaned because the expected paths are: a HOME ending in a slash would otherwise give a
    // double slash in "~/x".
    const QString home = QDir::cleanPath(QString::fromLocal8Bit(std::getenv("HOME")));
    const QString here = QDir::currentPath();
    struct Case {
        const char* name;
        const char* value;
        // nullopt means that no folder is chosen, which is different from an empty path.
        std::optional<QString> folder;
    };
    // Only a leading tilde is expanded. An unknown user's name is treated as a relative one and
    // placed under the current folder, and spaces are kept, not trimmed.
    const Case cases[] = {
        {"unset", nullptr, std::nullopt},
        {"empty is like unset", "", std::nullopt},
        {"spaces only are a relative name", "   ", here + "/   "},
        {"tilde alone", "~", home},
        {"tilde before a slash", "~/x", home + "/x"},
        {"tilde and a user name", "~root/x", QDir::cleanPath(homeOfRoot() + "/x")},
        {"unknown user stays as written", "~no-such-user-zq/x", here + "/~no-such-user-zq/x"},
        {"tilde inside is not expanded", "a/~/b", here + "/a/~/b"},
        {"relative", "ids/.vantrelle-alice", here + "/ids/.vantrelle-alice"},
        {"absolute, trailing slash", "/srv/vantrelle-bob/", "/srv/vantrelle-bob"},
    };
    for (const Case& c : cases) EXPECT_EQ(Identity::folderFor(c.value), c.folder) << c.name;
}

TEST(Identity, NameDropsOnePrefixCaseSensitively) {
    struct Case {
        const char* folder;
        const char* name;
    };
    // The hyphen is part of the prefix, so ".vantrelle" stays whole while ".vantrelle-" leaves an
    // empty name. Only one prefix goes, so ".vantrelle-vantrelle-eve" keeps its second.
    const Case cases[] = {
        {"/x/.vantrelle-alice", "alice"},
        {"/x/vantrelle-bob", "bob"},
        {"/x/carol", "carol"},
        {"/x/.vantrelle-", ""},
        {"/x/vantrelle-", ""},
        {"/x/Vantrelle-dan", "Vantrelle-dan"},
        {"/x/.vantrelle-vantrelle-eve", "vantrelle-eve"},
        {"/x/.vantrelle", ".vantrelle"},
        {"/x/   ", "   "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Identity::nameOf(QString::fromUtf8(c.folder)), QString::fromUtf8(c.name))
            << c.folder;
}

// The process reads the variable once; a later change takes effect only at the next start.
// A child process gets a fresh, unread identity.
TEST(Identity, HomeIsReadOnceAndKept) {
    // This style starts the test program anew for each child; a plain fork would inherit an
    // identity this process had already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, since the parent does not see its failed
    // expectations: 0 means both the first reading and the unchanged second one were right.
    EXPECT_EXIT(
        {
            ::setenv("VANTRELLE_HOME", "/tmp/.vantrelle-first", 1);
            bool first = Identity::home() == QString("/tmp/.vantrelle-first") &&
                         Identity::name() == QString("first");
            ::setenv("VANTRELLE_HOME", "/tmp/vantrelle-second", 1);
            bool kept = Identity::home() == QString("/tmp/.vantrelle-first") &&
                        Identity::name() == QString("first");
            std::_Exit(first && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Needs a child of its own, as the empty value must be the first one read.
    EXPECT_EXIT(
        {
            ::setenv("VANTRELLE_HOME", "", 1);
            std::_Exit(!Identity::home() && !Identity::name() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vantrelle
