/*
 * Turns a time point into UTC or local text through one shared formatter, and derives the file
 * name form by reshaping the local text.
 */
#include "vardelo_logger/time_format.h"

#include <QDateTime>

namespace vardelo::log {

namespace {

qint64 micros(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

QString format(TimePoint t, bool utc) {
    const qint64 us = micros(t);
    qint64 ms = us / 1000;
    qint64 rest = us % 1000;
    // Division truncates toward zero, so a time before the epoch leaves a negative rest: -1 us
    // gives ms 0 and rest -1, corrected here to ms -1 and rest 999.
    if (rest < 0) {
        rest += 1000;
        --ms;
    }
    const QDateTime dt = utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                             : QDateTime::fromMSecsSinceEpoch(ms);
    QString text = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (rest != 0) text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    if (utc) text += QLatin1Char('Z');
    return text;
}

}  // namespace

QString formatUtc(TimePoint t) { return format(t, true); }
QString formatLocal(TimePoint t) { return format(t, false); }

QString getFormattedDateTime(TimePoint t) {
    QString text = formatLocal(t);
    text.replace(QLatin1Char('-'), QLatin1Char('_'))
        .replace(QLatin1Char(':'), QLatin1Char('_'))
        .replace(QLatin1Char(' '), QLatin1Char('_'));
    // Nineteen characters end after the seconds, which drops the fraction.
    return text.left(19);
}

int localDayOfMonth(TimePoint t) {
    return QDateTime::fromMSecsSinceEpoch(micros(t) / 1000).date().day();
}

}  // namespace vardelo::log
