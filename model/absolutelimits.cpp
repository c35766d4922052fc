/*
 * Judges a cell's own voltage and temperature against installation-wide limits, where a NaN limit
 * is off, and checks a set of limits for consistency. The state functions need no special case for
 * off limits, because every comparison with NaN is false. isLimitOn and sameLimit exist because
 * NaN never equals itself. absoluteLimitsProblem checks in order: ranges, then
 * warning-inside-emergency nesting, then low below high. It returns the message of the first rule
 * broken.
 */
#include "absolutelimits.h"

#include "mkpsettings.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Far outside any battery cell, yet well inside what a settings file should ever hold.
constexpr double maxVolts = 100.0;
constexpr double minCelsius = -50.0;
constexpr double maxCelsius = 150.0;

} // namespace

bool isLimitOn(double limit)
{
    return !std::isnan(limit);
}

bool sameLimit(double a, double b)
{
    // NaN == NaN is false, so two off limits are matched explicitly: sameLimit(off, off) is true,
    // sameLimit(off, 3.0) is false.
    return a == b || (!isLimitOn(a) && !isLimitOn(b));
}

bool AbsoluteLimits::anyOn() const
{
    for (double v :
         {voltWarnLow, voltWarnHigh, voltCrashLow, voltCrashHigh, tempWarnHigh, tempCrashHigh})
        if (isLimitOn(v))
            return true;
    return false;
}

// A limit that is off is NaN, and every comparison with NaN is false.
MKPState absoluteVoltageState(double volts, const AbsoluteLimits& l)
{
    // Emergency is tested first, so a value beyond both limits is never reported as Warning. With
    // voltCrashLow 1.8 and voltWarnLow 2.0, 1.7 V gives Emergency and 1.9 V gives Warning.
    if (volts < l.voltCrashLow || volts > l.voltCrashHigh)
        return Emergency;
    if (volts < l.voltWarnLow || volts > l.voltWarnHigh)
        return Warning;
    return Normal;
}

MKPState absoluteTemperatureState(double celsius, const AbsoluteLimits& l)
{
    // Temperature has upper limits only; a cold cell is never flagged by this rule.
    if (celsius > l.tempCrashHigh)
        return Emergency;
    if (celsius > l.tempWarnHigh)
        return Warning;
    return Normal;
}

QString absoluteLimitsProblem(const AbsoluteLimits& l)
{
    // The check is written as a negation so that only on limits are tested: 0 V is rejected, 100 V
    // accepted.
    for (double v : {l.voltWarnLow, l.voltWarnHigh, l.voltCrashLow, l.voltCrashHigh})
        if (isLimitOn(v) && !(v > 0 && v <= maxVolts))
            return QCoreApplication::translate("AbsoluteLimits",
                                               "Пределы напряжения должны быть от 0 до 100 В!");
    for (double v : {l.tempWarnHigh, l.tempCrashHigh})
        if (isLimitOn(v) && !(v >= minCelsius && v <= maxCelsius))
            return QCoreApplication::translate("AbsoluteLimits",
                                               "Пределы температуры должны быть от -50 до 150 °C!");
    // Only limits that are on are compared; an off limit constrains nothing.
    const struct
    {
        double inner, outer;
    } insidePairs[] = {{l.voltCrashLow, l.voltWarnLow},
                       {l.voltWarnHigh, l.voltCrashHigh},
                       {l.tempWarnHigh, l.tempCrashHigh}};
    // Strict: a warning limit equal to its emergency limit is rejected. For the low voltage pair,
    // the crash limit must be the lower one.
    for (const auto& p : insidePairs)
        if (isLimitOn(p.inner) && isLimitOn(p.outer) && !(p.inner < p.outer))
            return QCoreApplication::translate(
                "AbsoluteLimits", "Предел предупреждения должен лежать внутри предела аварии!");
    const double lows[] = {l.voltWarnLow, l.voltCrashLow};
    const double highs[] = {l.voltWarnHigh, l.voltCrashHigh};
    // All four low/high pairs are compared: voltWarnLow 2.5 with voltCrashHigh 2.4 fails although
    // each pair alone is nested.
    for (double low : lows)
        for (double high : highs)
            if (isLimitOn(low) && isLimitOn(high) && !(low < high))
                return QCoreApplication::translate(
                    "AbsoluteLimits", "Нижний предел напряжения должен быть ниже верхнего!");
    return QString();
}
