/*
 * Builds journal events and local times for tests.
 */
#pragma once

#include "journal/journal.h"

namespace testsupport {

// Text that does not match the format gives an invalid QDateTime.
inline QDateTime localTime(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A journal event of battery number batN (1..128) with the values given.
inline Event journalEvent(int group, int batN, bool started, bool confirmed, double volt,
                          double dVolt, double temp, double dTemp,
                          const QDateTime& when = localTime(QStringLiteral("2024-03-12 14:05:09")),
                          MKPState stateVolt = Normal, MKPState stateTemp = Normal)
{
    // The battery number maps to (batN-1)/8 and (batN-1)%8, so batN 10 gives 1 and 1. Temperature
    // and its state come before voltage in Event's arguments.
    return Event((batN - 1) / 8, (batN - 1) % 8, group, when, temp, volt, dTemp, dVolt, started,
                 confirmed, stateTemp, stateVolt);
}

} // namespace testsupport
