#include "app/Window/Shared/DateText.h"

#include <QDateTime>
#include <QRegularExpression>

namespace vantrelle {

namespace {

// The locale's long date without its weekday and with the month's name shortened: the
// abbreviated style ("Dec 16, 2026", "16. Dez. 2026"). The numeric short date would lose the
// month's name, and the long one is too wide for a caption.
QString abbreviatedDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday and whatever separates it from the rest of the date.
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[^dMy']*"));
    format.remove(weekday);
    static const QRegularExpression trailing(QStringLiteral("[,\\s]+$"));
    format.remove(trailing);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The locale's short time without seconds: the C locale's short time has them ("22:10:12"),
// and the style is hours and minutes whatever the locale. Seconds go with the separator before
// them, and a fraction of a second with them.
QString shortTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z']*(s+|z+)"));
    format.remove(seconds);
    return format.trimmed();
}

} // namespace

QString dateText(std::int64_t unixSeconds, const QLocale& locale) {
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime();
    return locale.toString(moment.date(), abbreviatedDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(moment.time(), shortTimeFormat(locale));
}

} // namespace vantrelle
