// The one date helper: the abbreviated date and the short time in the given locale.

#include "app/Window/Shared/DateText.h"

#include <gtest/gtest.h>

namespace vantrelle::test {
namespace {

TEST(DateText, AbbreviatedDateAndShortTimeInTheLocale) {
    // 2026-12-16 17:02:09 UTC; the tests run in UTC.
    constexpr std::int64_t moment = 1797440529;
    struct Case {
        const char* name;
        QLocale locale;
        QString expected;
    };
    const Case cases[] = {
        {"american English", QLocale(QLocale::English, QLocale::UnitedStates),
         QStringLiteral("Dec 16, 2026, 5:02 PM")},
        {"German", QLocale(QLocale::German, QLocale::Germany),
         QStringLiteral("16. Dez. 2026, 17:02")},
        {"British English", QLocale(QLocale::English, QLocale::UnitedKingdom),
         QStringLiteral("16 Dec 2026, 17:02")},
        // Its short time has seconds; the style has none.
        {"C", QLocale::c(), QStringLiteral("16 Dec 2026, 17:02")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dateText(moment, c.locale).toStdString(), c.expected.toStdString());
    }
}

} // namespace
} // namespace vantrelle::test
