/*
 * Formats a double through snprintf into a 14-byte buffer, and swaps the comma in placeholder
 * texts for the C locale's decimal point.
 */
#include "numbertext.h"

#include <clocale>
#include <cstdio>

QString cFormat(const char* format, double value)
{
    char buf[14];
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromLocal8Bit(buf);
}

QString emptyValue(const QString& text)
{
    QString result = text;
    return result.replace(QLatin1Char(','),
                          QString::fromLocal8Bit(std::localeconv()->decimal_point));
}
