/*
 * Builds a QMenu from nested items, then triggers its actions while the callbacks append to one
 * shared list, which shows both what ran and in which order.
 */
#include "app/Caddy/CaddyMenuItem.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace vantrelle {
namespace {

TEST(CaddyMenuItem, BecomesAMenuOfEntriesSubmenusAndDisabledTitles) {
    std::vector<std::string> ran;
    const std::vector<CaddyMenuItem> items = {
        {"Attach…", {}, [&] { ran.push_back("attach"); }},
        {"Send To",
         {{"Ada", {}, [&] { ran.push_back("ada"); }}, {"Bob & Eve", {}, {}}},
         [&] { ran.push_back("never"); }},
        {"History", {}, {}},
    };
    auto menu = CaddyMenuItem::menu(items);
    const auto entries = menu->actions();
    // Stops the test here on a wrong count, because the indexes 0 to 2 below would otherwise read
    // past the list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), "Attach…");
    EXPECT_TRUE(entries[0]->isEnabled());
    EXPECT_EQ(entries[2]->text(), "History");
    EXPECT_FALSE(entries[2]->isEnabled()); // no action: shown, but cannot be chosen

    QMenu* sub = entries[1]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(entries[1]->text(), "Send To");
    ASSERT_EQ(sub->actions().size(), 2);
    EXPECT_EQ(sub->actions()[1]->text(), "Bob && Eve"); // an ampersand shows as itself
    EXPECT_FALSE(sub->actions()[1]->isEnabled());

    entries[1]->trigger(); // a submenu's own action is never run
    sub->actions()[0]->trigger();
    entries[0]->trigger();
    entries[2]->trigger();
    // The order is that of the triggers, not of the items, and the missing "never" shows that a
    // callback given beside children is dropped.
    EXPECT_EQ(ran, (std::vector<std::string>{"ada", "attach"}));
}

} // namespace
} // namespace vantrelle
