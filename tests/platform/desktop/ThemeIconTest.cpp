#include "platform/desktop/ThemeIcon.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace vantrelle::desktop {
namespace {

// No theme has this name: the picture is always drawn.
constexpr const char* unthemed = "vantrelle-test-no-such-icon";

void dots(QPainter& painter) {
    painter.drawEllipse(QPointF(8, 8), 3, 3);
}

void bar(QPainter& painter) {
    painter.drawLine(QPointF(2, 8), QPointF(14, 8));
}

// Qt keeps the sizes and states in which an icon of a drawn picture is shown in its pixmap
// cache, under the picture's own key. A picture drawn anew for every new panel made a new key
// each time, so showing the same icon in panel after panel filled the cache with copies that
// nothing showed again. A picture drawn before is the icon made then, whose copies are found;
// another picture, or the same at another size, is an icon of its own.
TEST(ThemeIcon, APictureDrawnAgainIsTheIconDrawnBefore) {
    const auto shown = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).cacheKey(); };
    const QIcon first = themeIcon(unthemed, dots);
    EXPECT_EQ(shown(themeIcon(unthemed, dots)), shown(first));
    EXPECT_EQ(shown(dataFileIcon()), shown(dataFileIcon()));
    EXPECT_NE(themeIcon(unthemed, bar).cacheKey(), first.cacheKey());
    EXPECT_NE(themeIcon(unthemed, dots, 64).cacheKey(), first.cacheKey());
}

} // namespace
} // namespace vantrelle::desktop
