// Fuzz target: the operating-hours readers. Any parsable document is read as a weekly table and
// as a list of on/off windows (from its root element and from the root's first child, where the
// answer nests them), and every value and decision is computed from the result. A crash, a hang
// or an exception is a finding; the readers never throw.

#include "hours/week_schedule.h"
#include "sync/hours_decoding.h"

#include <QDateTime>

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>

namespace {

// Fixed instants, so a finding replays the same way: an ordinary Wednesday and the night of a
// daylight-saving change (in a zone that has one; elsewhere just another day).
const QDateTime instants[] = {
    QDateTime(QDate(2026, 3, 11), QTime(12, 0), Qt::LocalTime),
    QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::LocalTime),
};

void readWeek(const pugi::xml_node &element)
{
    const std::optional<WeekSchedule> week = hours_decoding::weekScheduleFromXml(element);
    if (!week)
        return;
    (void)week->toText();
    (void)week->hasAnyTime();
    for (const QDateTime &t : instants) {
        (void)week->lastOccurrence(t);
        (void)week->nextOccurrence(t);
    }
}

void readWindows(const pugi::xml_node &element)
{
    const std::optional<SignageOsSchedule> schedule = hours_decoding::signageOsScheduleFromXml(element);
    if (!schedule)
        return;
    (void)schedule->hasAnyWindow();
    (void)schedule->signature();
    for (const QDateTime &t : instants) {
        (void)schedule->displayOnAt(t);
        (void)schedule->nextBoundary(t);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pugi::xml_document doc;
    // The options the answer decoding parses with: whitespace between elements is kept.
    if (!doc.load_buffer(data, size, pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8))
        return 0;
    for (const pugi::xml_node &element : {doc.document_element(), doc.document_element().first_child()}) {
        readWeek(element);
        readWindows(element);
    }
    return 0;
}
