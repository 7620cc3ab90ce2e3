/*
 * Runs a table of URL lists through classify and deliver, each against a fresh FakeHost that logs
 * its reports in order. The returned flag and the whole log are both compared, so a missing,
 * repeated or misplaced report fails a case just as a wrong answer does.
 */
#include "app/Caddy/CaddyDrop.h"

#include <gtest/gtest.h>

#include "FakeHost.h"

namespace vantrelle {
namespace {

using Log = std::vector<std::string>;

TEST(CaddyDrop, FilesGoToTheHostEachInTurnAndALinkOnlyWithoutFiles) {
    // The space in b stays a space in the expected log, as QUrl::toString does not percent-encode
    // it by default.
    const QUrl a = QUrl::fromLocalFile("/tmp/a.wembix"), b = QUrl::fromLocalFile("/tmp/b b.zip"),
               c = QUrl::fromLocalFile("/tmp/c.txt"), web("https://mail.example/att?id=1"),
               other("ftp://example.org/x");
    const struct Case {
        const char* name;
        QList<QUrl> urls;
        std::vector<QUrl> takes;
        // One accepted file is enough: in the first row b is taken, and c, still offered after it
        // and refused, leaves the result true.
        bool taken;
        Log log;
    } cases[] = {
        {"three files, the second taken",
         {a, b, c},
         {b},
         true,
         {"file file:///tmp/a.wembix", "file file:///tmp/b b.zip", "file file:///tmp/c.txt"}},
        {"no file taken", {a}, {}, false, {"file file:///tmp/a.wembix"}},
        {"a file beside a link: the link is not mentioned",
         {web, a},
         {a},
         true,
         {"file file:///tmp/a.wembix"}},
        {"links: only the first, never taken",
         {web, other},
         {},
         false,
         {"link https://mail.example/att?id=1"}},
        {"nothing usable", {QUrl()}, {}, false, {}},
        {"nothing at all", {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.takes = c.takes;
        EXPECT_EQ(CaddyDrop::classify(c.urls).deliver(host), c.taken) << c.name;
        EXPECT_EQ(host.log, c.log) << c.name;
    }
}

} // namespace
} // namespace vantrelle
