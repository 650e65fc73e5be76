#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QtGlobal>

#include <pugixml.hpp>

// Weekdays and moments written the short way, for the operating-hours tests.
namespace schedule_time {

inline const char *const longDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                            "Friday", "Saturday", "Sunday"};
inline const char *const shortDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// "Mon" → 1 … "Sun" → 7.
inline int dayNumber(const QString &shortName)
{
    for (int i = 0; i < 7; ++i) {
        if (shortName == QLatin1String(shortDayNames[i]))
            return i + 1;
    }
    qFatal("unknown day %s", qPrintable(shortName));
}

// "Tue 03:00" in the week of Monday 2 June 2025 (no daylight-saving change nearby);
// "prevMon" and "nextMon" reach the weeks around it.
inline QDateTime at(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    QString day = parts.at(0);
    int weekOffset = 0;
    if (day.startsWith(QLatin1String("next"))) {
        weekOffset = 7;
        day = day.mid(4);
    } else if (day.startsWith(QLatin1String("prev"))) {
        weekOffset = -7;
        day = day.mid(4);
    }
    const QTime time = QTime::fromString(parts.at(1), parts.at(1).size() > 5 ? "HH:mm:ss" : "HH:mm");
    Q_ASSERT(time.isValid());
    return QDateTime(QDate(2025, 6, 2).addDays(dayNumber(day) - 1 + weekOffset), time, Qt::LocalTime);
}

// An instant with an explicit UTC offset, for moments around a daylight-saving change.
inline QDateTime iso(const char *text)
{
    const QDateTime instant = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    Q_ASSERT(instant.isValid());
    return instant;
}

// Parses `xml` and hands its root element to `parse`; the document lives only for the call.
template <typename Parse>
auto fromXmlText(const QString &xml, Parse parse)
{
    pugi::xml_document doc;
    const QByteArray utf8 = xml.toUtf8();
    if (!doc.load_buffer(utf8.constData(), size_t(utf8.size())))
        qFatal("test XML does not parse: %s", utf8.constData());
    return parse(doc.document_element());
}

} // namespace schedule_time
