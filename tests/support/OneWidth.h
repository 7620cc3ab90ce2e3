#pragma once

// Whether text written in a font lines up in columns, as the user sees it: every character it
// may hold moves the pen by the same width. This is asked of the glyphs themselves rather than
// of the font's declared spacing, which fontconfig leaves out for some fixed-width fonts.

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

#include <gtest/gtest.h>

namespace vantrelle::test {

inline const QString digits = QStringLiteral("0123456789");

inline testing::AssertionResult allOneWidth(const QFont& font, const QString& characters) {
    const QFontMetricsF metrics(font);
    const qreal first = metrics.horizontalAdvance(characters.front());
    for (const QChar c : characters)
        if (metrics.horizontalAdvance(c) != first)
            return testing::AssertionFailure()
                   << "in " << QFontInfo(font).family().toStdString() << ", '"
                   << QString(c).toStdString() << "' is " << metrics.horizontalAdvance(c)
                   << " wide and '" << QString(characters.front()).toStdString() << "' " << first;
    return testing::AssertionSuccess();
}

} // namespace vantrelle::test
