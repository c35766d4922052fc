/*
 * Records what an Apply can change (deviation thresholds, absolute limits, each battery's group,
 * each group's device address and first channel) and turns the difference between two records into
 * journal lines. take() copies from the settings store and the battery table. changesTo() compares
 * field by field against a later snapshot. It yields at most one line for the deviation
 * thresholds, one for the limits and one for each group 1..6. Numbers are compared through same(),
 * so values that only round-tripped through text fields do not count as changes.
 */
#include "settingssnapshot.h"

#include "config/globalsettings.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Translation context "SettingsSnapshot", so these strings are looked up under that context rather
// than the caller's.
QString tr(const char* text)
{
    return QCoreApplication::translate("SettingsSnapshot", text);
}

// Locale-independent, as everywhere in the journal; "выкл" for a limit that is off.
QString number(double v)
{
    // Six significant digits, so a value read back as 3.4500001 prints as 3.45; a limit that is
    // off prints as the translated off word.
    return isLimitOn(v) ? QString::number(v, 'g', 6) : tr("выкл");
}

// Values that went through the page's text fields come back within rounding of what they were.
bool same(double a, double b)
{
    // Otherwise a tolerance of 1e-9 relative to the larger of 1 and |a|: a = 2.5, b = 2.5000000001
    // differ by 1e-10, within 2.5e-9, so they are the same. Below 1 the tolerance is an absolute
    // 1e-9.
    return sameLimit(a, b) || qAbs(a - b) <= 1e-9 * qMax(1.0, qAbs(a));
}

void compare(QStringList* out, const QString& name, double before, double after)
{
    // Adds "name old → new" only on a real difference; an unchanged value adds nothing.
    if (!same(before, after))
        *out << QStringLiteral("%1 %2 → %3").arg(name, number(before), number(after));
}

// Battery ids are zero-based but shown one-based: ids {0, 4} become "№ 1, № 5".
QString cells(const QVector<int>& ids)
{
    QStringList names;
    for (int id : ids)
        names << QStringLiteral("№ %1").arg(id + 1);
    return names.join(QStringLiteral(", "));
}

} // namespace

SettingsSnapshot SettingsSnapshot::take(const GlobalSettings& settings,
                                        const QList<QList<Battery>>& batteries)
{
    SettingsSnapshot s;
    // Without MKPSettings the thresholds keep their defaults.
    if (const MKPSettings* t = settings.getMKPSettings())
        s.thresholds = *t;
    for (const QList<Battery>& row : batteries)
        for (const Battery& b : row) {
            // groupOf grows to the highest id + 1; ids no battery carries stay 0, that is, in no
            // group.
            if (b.getID() >= s.groupOf.size())
                s.groupOf.resize(b.getID() + 1);
            s.groupOf[b.getID()] = b.getGroupId();
        }
    // Seven entries so a group number indexes directly; index 0 stays 0.
    s.address.resize(7);
    s.firstChannel.resize(7);
    for (int g = 1; g <= 6; ++g) {
        s.address[g] = settings.deviceAddress(g);
        s.firstChannel[g] = settings.firstChannel(g);
    }
    return s;
}

QVector<SettingsSnapshot::Change> SettingsSnapshot::changesTo(const SettingsSnapshot& after) const
{
    QVector<Change> changes;
    const MKPSettings& a = thresholds;
    const MKPSettings& b = after.thresholds;
    QStringList deviations;
    compare(&deviations, tr("предупреждение U+, В"), a.voltHighWarningThreshold,
            b.voltHighWarningThreshold);
    compare(&deviations, tr("предупреждение U-, В"), a.voltLowWarningThreshold,
            b.voltLowWarningThreshold);
    compare(&deviations, tr("авария U+, В"), a.voltHighEmergencyThreshold,
            b.voltHighEmergencyThreshold);
    compare(&deviations, tr("авария U-, В"), a.voltLowEmergencyThreshold,
            b.voltLowEmergencyThreshold);
    compare(&deviations, tr("предупреждение T, °С"), a.tempWarningThreshold,
            b.tempWarningThreshold);
    compare(&deviations, tr("авария T, °С"), a.tempEmergencyThreshold, b.tempEmergencyThreshold);
    // All six deviation thresholds share one line, filed under group 0.
    if (!deviations.isEmpty())
        changes.append(
            {0, tr("Пороги отклонения изменены: ") + deviations.join(QStringLiteral("; "))});

    QStringList limits;
    const AbsoluteLimits& la = a.absolute;
    const AbsoluteLimits& lb = b.absolute;
    compare(&limits, tr("предупреждение U мин, В"), la.voltWarnLow, lb.voltWarnLow);
    compare(&limits, tr("предупреждение U макс, В"), la.voltWarnHigh, lb.voltWarnHigh);
    compare(&limits, tr("авария U мин, В"), la.voltCrashLow, lb.voltCrashLow);
    compare(&limits, tr("авария U макс, В"), la.voltCrashHigh, lb.voltCrashHigh);
    compare(&limits, tr("предупреждение T макс, °С"), la.tempWarnHigh, lb.tempWarnHigh);
    compare(&limits, tr("авария T макс, °С"), la.tempCrashHigh, lb.tempCrashHigh);
    if (!limits.isEmpty())
        changes.append({0, tr("Пределы изменены: ") + limits.join(QStringLiteral("; "))});

    for (int g = 1; g <= 6; ++g) {
        QStringList parts;
        // value() returns 0 past the end, so a snapshot with short vectors compares as address 0.
        if (address.value(g) != after.address.value(g))
            parts << tr("адрес %1 → %2").arg(address.value(g)).arg(after.address.value(g));
        if (firstChannel.value(g) != after.firstChannel.value(g))
            parts << tr("первый канал %1 → %2")
                         .arg(firstChannel.value(g))
                         .arg(after.firstChannel.value(g));
        QVector<int> added, removed;
        // Covers the longer of the two tables; an id beyond one table reads as group 0 there.
        // Example: before [1, 0, 2], after [1, 2]: for group 2, id 1 is added and id 2 removed.
        const int n = qMax(groupOf.size(), after.groupOf.size());
        for (int id = 0; id < n; ++id) {
            const bool was = groupOf.value(id) == g;
            const bool is = after.groupOf.value(id) == g;
            if (is && !was)
                added << id;
            else if (was && !is)
                removed << id;
        }
        if (!added.isEmpty())
            parts << tr("добавлены ") + cells(added);
        if (!removed.isEmpty())
            parts << tr("убраны ") + cells(removed);
        // A group with no difference contributes no line.
        if (!parts.isEmpty())
            changes.append(
                {g, tr("Группа %1 изменена: ").arg(g) + parts.join(QStringLiteral("; "))});
    }
    return changes;
}
