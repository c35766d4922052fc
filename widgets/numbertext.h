#pragma once

#include <QString>

// Numbers on screen go through the C library's printf conversions, so that every page shows the
// decimal separator of the process's numeric locale.
QString cFormat(const char* format, double value);

// An empty value ("--,--") with the decimal separator the numbers beside it show.
QString emptyValue(const QString& text);
