#pragma once

// The one way every view shows a date and time to the user: the locale's date with the
// month's abbreviated name, then its short time in hours and minutes, in the user's time
// zone.

#include <QLocale>
#include <QString>

#include <cstdint>

namespace vantrelle {

// A moment in Unix seconds, e.g. "Dec 16, 2026, 5:02 PM" in American English.
QString dateText(std::int64_t unixSeconds, const QLocale& locale = QLocale());

} // namespace vantrelle
