/*
 * Holds the program's settings and moves them between memory and settings.xml; the MKPSettings
 * behind mkpSettings must be set before loading or saving, or both return false. loadSettings
 * streams the file into a flat list of the root's child elements, refusing oversized, malformed,
 * entity-bearing or too deeply nested files by moving them aside. apply then checks each element
 * against the settings page's rules and keeps the value in force for anything refused. Those
 * refusals are collected into report, with a copy of the file kept beside it. toXml writes the
 * settings back in a fixed order, and saveSettings replaces the file atomically through
 * AtomicFile.
 */
#include "globalsettings.h"

#include "config/atomicfile.h"
#include "model/mkpsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// 16 msd values (0..15) times 8 mkp values (0..7); a battery's slot in groupIds is msd * 8 + mkp.
constexpr int batteryCount = 128;
// What the page shows before any file set them.
constexpr int defaultAddress[6] = {1, 2, 3, 1, 1, 1};
// Used by firstChannel when DatN is empty or out of range; for example, group 5 falls back to
// channel 5.
constexpr int defaultChannel[6] = {0, 0, 0, 4, 5, 6};
// Indices into baudRateTexts and parityTexts: 3 is 19200, and 1 is the odd-parity text.
constexpr int defaultBaudIndex = 3;
constexpr int defaultParityIndex = 1;
// Deviation thresholds, in volts or °C, beyond which nobody meant what the file says.
constexpr double maxThreshold = 100.0;
// Upper bound for journal_size; apply sets no lower bound, and loadSettings raises anything below
// 1.0 to 1.0 afterwards.
constexpr double maxJournalSize = 100.0;

// Same order as the pointers in limitField, so one index i names and addresses the same limit
// everywhere.
const char* const limitNames[6] = {"VoltAbsWarnLow",   "VoltAbsWarnHigh", "VoltAbsCrashLow",
                                   "VoltAbsCrashHigh", "TempAbsWarnHigh", "TempAbsCrashHigh"};

// Returns a pointer into l itself; i must be 0..5, as every caller's loop guarantees.
double* limitField(AbsoluteLimits& l, int i)
{
    double* const fields[6] = {&l.voltWarnLow,   &l.voltWarnHigh, &l.voltCrashLow,
                               &l.voltCrashHigh, &l.tempWarnHigh, &l.tempCrashHigh};
    return fields[i];
}

// Translation context shared by every text in this file.
QString tr(const char* text)
{
    return QCoreApplication::translate("GlobalSettings", text);
}

// Numbers in settings.xml are C-locale decimals; inf and nan are not thresholds anyone meant.
bool parseNumber(const QString& text, double* value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Inclusive bounds; *value is written only when the text is an integer within them.
bool parseInt(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// Six significant digits: 13.8 stays "13.8", but 12.3456789 is saved as "12.3457", so toXml can
// round what apply took.
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// A refused value as the operator reads it in the report: short, on one line.
QString quoted(const QString& name, const QString& text)
{
    // Keeps the first 40 characters with whitespace collapsed and marks a cut with an ellipsis; a
    // 50-character value shows 40 characters plus "…".
    QString shown = text.left(40).simplified();
    if (text.size() > 40)
        shown += QStringLiteral("…");
    return name + QStringLiteral(" = «") + shown + QStringLiteral("»");
}

} // namespace

// A child element of the root as read: its name, the two attributes group_id uses and all of
// its text, that of nested elements included.
struct GlobalSettings::Element
{
    // Element name as read.
    QString name;
    // The msd and mkp attributes, read on every child; only group_id uses them.
    QString msd;
    QString mkp;
    // Accumulated in loadSettings, capped at maxValueLength + 1 characters so apply can still tell
    // the value was too long.
    QString text;
};

// All 128 batteries start in group 0, which means no group.
GlobalSettings::GlobalSettings()
{
    for (int i = 0; i < batteryCount; ++i)
        groupIds.append(0);
}

// Tops groupIds back up to 128 entries without resetting ids already there, and re-enables both
// alarms.
void GlobalSettings::setDefaultSettings()
{
    while (groupIds.size() < batteryCount)
        groupIds.append(0);
    warningAlarm = true;
    emergencyAlarm = true;
    if (mkpSettings)
        clearSettings(mkpSettings);
}

int GlobalSettings::getGroupId(int msd, int mkp) const
{
    // msd 2, mkp 5 reads slot 21; any index outside the list gives group 0.
    const int i = msd * 8 + mkp;
    if (i < 0 || i >= groupIds.size())
        return 0;
    return groupIds.at(i);
}

bool GlobalSettings::setGroupId(int msd, int mkp, int groupId)
{
    const int i = msd * 8 + mkp;
    if (i < 0 || i >= groupIds.size())
        return false;
    groupIds[i] = groupId;
    return true;
}

// Raw conversion: empty or non-numeric text gives 0, unlike deviceAddress, which falls back to the
// default.
int GlobalSettings::getMbAddressByGroup(int group) const
{
    if (group < 1 || group > 6)
        return -1;
    return modbusAddr[group - 1].toInt();
}

int GlobalSettings::getMbDatByGroup(int group) const
{
    if (group < 1 || group > 6)
        return -1;
    return dat[group - 1].toInt();
}

// Address in 1..247 if the text parses, otherwise the group's default; for example, an empty
// ModbusAddr4 gives 1.
int GlobalSettings::deviceAddress(int group) const
{
    if (group < 1 || group > 6)
        return -1;
    int v;
    return parseInt(modbusAddr[group - 1], 1, 247, &v) ? v : defaultAddress[group - 1];
}

int GlobalSettings::firstChannel(int group) const
{
    if (group < 1 || group > 6)
        return -1;
    int v;
    return parseInt(dat[group - 1], 0, 127, &v) ? v : defaultChannel[group - 1];
}

// Clamps instead of refusing: 300 is stored as "247", and 0 as "1".
void GlobalSettings::setDeviceAddress(int group, int address)
{
    if (group >= 1 && group <= 6)
        modbusAddr[group - 1] = QString::number(qBound(1, address, 247));
}

void GlobalSettings::setFirstChannel(int group, int channel)
{
    if (group >= 1 && group <= 6)
        dat[group - 1] = QString::number(qBound(0, channel, 127));
}

// One entry per group that has at least one battery, in group order, with no duplicates removed;
// with the defaults, groups 1, 4, 5 and 6 all yield address 1.
QList<int> GlobalSettings::polledDeviceAddresses() const
{
    QList<int> addresses;
    for (int g = 1; g <= 6; ++g)
        if (groupIds.contains(g))
            addresses.append(deviceAddress(g));
    return addresses;
}

QStringList GlobalSettings::baudRateTexts()
{
    return {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
            QStringLiteral("19200"), QStringLiteral("38400")};
}

QStringList GlobalSettings::parityTexts()
{
    return {tr("Нет"), tr("Нечетно (Odd)"), tr("Четное (Even)")};
}

QStringList GlobalSettings::stopBitTexts()
{
    return {QStringLiteral("1"), QStringLiteral("2")};
}

// Text not in the list, empty included, gives the default 19200.
int GlobalSettings::baudRate() const
{
    const QStringList texts = baudRateTexts();
    const int i = texts.indexOf(baudRateText);
    return texts.at(i >= 0 ? i : defaultBaudIndex).toInt();
}

int GlobalSettings::parityIndex() const
{
    // Matches the stored text against the current translation; unknown text gives Odd.
    const int i = parityTexts().indexOf(parityText);
    return i >= 0 ? i : defaultParityIndex;
}

int GlobalSettings::stopBits() const
{
    // Anything but exactly "2" counts as one stop bit.
    return stopBitText == QLatin1String("2") ? 2 : 1;
}

// Rates outside the list, such as 115200, are ignored and the old text stays.
void GlobalSettings::setBaudRate(int baud)
{
    if (baudRateTexts().contains(QString::number(baud)))
        baudRateText = QString::number(baud);
}

void GlobalSettings::setParityIndex(int index)
{
    // Stores the display text itself, which is what the file holds and what parityIndex looks up.
    if (index >= 0 && index <= 2)
        parityText = parityTexts().at(index);
}

void GlobalSettings::setStopBits(int bits)
{
    if (bits == 1 || bits == 2)
        stopBitText = QString::number(bits);
}

void GlobalSettings::setUseGateway(bool tcp)
{
    channel = tcp ? QStringLiteral("tcp") : QStringLiteral("serial");
}

void GlobalSettings::setGateway(const QString& h, int p)
{
    host = h;
    // A port of 0 or below is stored as empty text, so toXml omits GatewayPort unless the file had
    // it.
    port = p > 0 ? QString::number(p) : QString();
}

AbsoluteLimits GlobalSettings::absoluteLimits() const
{
    // Default-constructed limits when there is no MKPSettings to read.
    return mkpSettings ? mkpSettings->absolute : AbsoluteLimits();
}

void GlobalSettings::setAbsoluteLimits(const AbsoluteLimits& limits)
{
    if (mkpSettings)
        mkpSettings->absolute = limits;
}

void GlobalSettings::setAutoStart(bool on)
{
    autoStartText = on ? QStringLiteral("true") : QStringLiteral("false");
}

QString GlobalSettings::keepAside(const QString& path, bool move)
{
    // Names look like settings.xml.bad-yyyyMMdd-hhmmss; a second refusal within the same second
    // gets -2, then -3, and so on.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = path + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".bad-") + stamp + '-' + QString::number(n);
    // Moves or copies the file; an empty result means that failed and nothing was kept.
    const bool kept = move ? QFile::rename(path, aside) : QFile::copy(path, aside);
    return kept ? aside : QString();
}

// The refused file is moved out of the way, so that the next Apply writes a new settings.xml
// without destroying the operator's only copy of the old one.
void GlobalSettings::refuseFile(const QString& path, const QString& reason)
{
    // If the move fails, keptAside stays empty, the file stays where it is, and the report omits
    // the saved name.
    keptAside = keepAside(path, true);
    report = tr("Файл настроек %1 не прочитан: %2. Действуют настройки по умолчанию.")
                 .arg(QFileInfo(path).fileName(), reason);
    if (!keptAside.isEmpty())
        report += ' ' + tr("Файл сохранён как %1.").arg(QFileInfo(keptAside).fileName());
}

// Returns true once the elements have been applied, even if some were refused; false means the
// values in force are untouched. A missing file returns false with an empty report.
bool GlobalSettings::loadSettings(const QString& path)
{
    report.clear();
    keptAside.clear();
    if (!mkpSettings)
        return false;
    // Leftovers of an interrupted save are cleared before the file is read.
    AtomicFile::removeStaleTemporaries(path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            report = tr("Файл настроек %1 не открывается: %2. Действуют настройки по умолчанию.")
                         .arg(QFileInfo(path).fileName(), file.errorString());
        return false;
    }
    // Reading one byte past the limit shows an oversized file without loading all of it.
    const QByteArray content = file.read(maxFileSize + 1);
    file.close();
    if (content.size() > maxFileSize) {
        refuseFile(path, tr("он больше 1 МБ"));
        return false;
    }

    // Streamed rather than built as a tree: a deep or huge document must not exhaust the stack
    // or the memory, and a document type with an internal subset (entities) is refused before
    // anything could be expanded.
    QXmlStreamReader xml(content);
    QList<Element> elements;
    bool rootSeen = false;
    bool rootIsSettings = false;
    int depth = 0;
    Element current;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // A DOCTYPE with an internal subset is refused even without declarations; toXml's
            // plain DOCTYPE has no '[' and passes.
            if (!xml.entityDeclarations().isEmpty() || xml.text().contains('[')) {
                refuseFile(path, tr("он объявляет сущности"));
                return false;
            }
            break;
        case QXmlStreamReader::EntityReference:
            refuseFile(path, tr("он ссылается на сущности"));
            return false;
        case QXmlStreamReader::StartElement:
            // depth counts open elements: the root is 1, its children are 2.
            if (++depth > maxDepth) {
                refuseFile(path, tr("элементы вложены слишком глубоко"));
                return false;
            }
            if (!rootSeen) {
                rootSeen = true;
                // A root other than settings still parses to the end, but no element is collected
                // and apply is skipped.
                rootIsSettings = xml.name() == QLatin1String("settings");
            } else if (depth == 2 && rootIsSettings) {
                current = Element();
                current.name = xml.name().toString();
                current.msd = xml.attributes().value(QLatin1String("msd")).toString();
                current.mkp = xml.attributes().value(QLatin1String("mkp")).toString();
            }
            break;
        case QXmlStreamReader::Characters:
            // Text keeps being appended across chunks and nested elements, but stops one character
            // past maxValueLength.
            if (depth >= 2 && rootIsSettings && current.text.size() <= maxValueLength)
                current.text += xml.text().left(maxValueLength + 1 - current.text.size());
            break;
        case QXmlStreamReader::EndElement:
            // The child is recorded on its own end tag, which closes at depth 2.
            if (depth == 2 && rootIsSettings)
                elements.append(current);
            --depth;
            break;
        default:
            break;
        }
    }
    // A document without any element gives its own reason instead of the reader's error text.
    if (xml.hasError() || !rootSeen) {
        refuseFile(path, tr("он не является правильным XML (%1)")
                             .arg(rootSeen ? xml.errorString() : tr("нет элементов")));
        return false;
    }

    QStringList refused;
    if (rootIsSettings)
        apply(elements, &refused);
    else
        refused << tr("корневой элемент не settings");

    // Raised even when the root was not settings, so journalSize is never below 1 after a load.
    if (journalSize < 1.0)
        journalSize = 1.0;

    if (!refused.isEmpty()) {
        // Copied, not moved: the file stays in place so the next save overwrites it, while the
        // copy preserves the refused values.
        keptAside = keepAside(path, false);
        report = tr("В файле настроек %1 отклонено (оставлены прежние значения): %2.")
                     .arg(QFileInfo(path).fileName(), refused.join(QStringLiteral("; ")));
        if (!keptAside.isEmpty())
            report += ' ' + tr("Копия файла: %1.").arg(QFileInfo(keptAside).fileName());
    }
    return true;
}

// Every value passes the rules of the settings page; a value the page would refuse is refused
// here too and named in *refused, and the value in force stays.
void GlobalSettings::apply(const QList<Element>& elements, QStringList* refused)
{
    // Thresholds go to the copy work and limits to a local copy; both reach s only after their
    // cross-checks at the end.
    MKPSettings& s = *mkpSettings;
    MKPSettings work = s;
    AbsoluteLimits limits = s.absolute;
    bool limitSeen[6] = {};

    struct Threshold
    {
        const char* name;
        double* copy;
        double current;
    };
    // copy points into work; current is the value in force before this load.
    const Threshold thresholds[] = {
        {"temp_warning_threshold", &work.tempWarningThreshold, s.tempWarningThreshold},
        {"temp_emergency_threshold", &work.tempEmergencyThreshold, s.tempEmergencyThreshold},
        {"volt_low_warning_threshold", &work.voltLowWarningThreshold, s.voltLowWarningThreshold},
        {"volt_low_emergency_threshold", &work.voltLowEmergencyThreshold,
         s.voltLowEmergencyThreshold},
        {"volt_high_warning_threshold", &work.voltHighWarningThreshold, s.voltHighWarningThreshold},
        {"volt_high_emergency_threshold", &work.voltHighEmergencyThreshold,
         s.voltHighEmergencyThreshold},
    };
    // Texts taken as they are when empty or one of the allowed ones.
    struct Choice
    {
        const char* name;
        QString* text;
        QStringList allowed;
        bool* seen;
    };
    // seen marks the newer elements the file actually had, so toXml writes them back even when
    // their value is the default.
    const Choice choices[] = {
        {"BaudRate", &baudRateText, baudRateTexts(), nullptr},
        {"Parity", &parityText, parityTexts(), nullptr},
        {"StopBit", &stopBitText, stopBitTexts(), nullptr},
        {"Channel", &channel, {QStringLiteral("serial"), QStringLiteral("tcp")}, &hasChannel},
        {"AutoStart",
         &autoStartText,
         {QStringLiteral("true"), QStringLiteral("false")},
         &hasAutoStart},
    };

    int badGroupIds = 0;
    for (const Element& e : elements) {
        const QString& name = e.name;
        const QString& text = e.text;
        // Records the element with its value as read, in the report's short form.
        const auto refuse = [&] { *refused << quoted(name, text); };
        // Text holding more than maxValueLength characters, which loadSettings leaves
        // recognisable, is refused whatever the element.
        if (text.size() > maxValueLength) {
            refuse();
            continue;
        }
        if (name == QLatin1String("warning_alarm") || name == QLatin1String("emergency_alarm")) {
            // Only two names reach this line; the first letter tells them apart.
            bool& flag = name.startsWith('w') ? warningAlarm : emergencyAlarm;
            if (text == QLatin1String("true"))
                flag = true;
            else if (text == QLatin1String("false"))
                flag = false;
            else
                refuse();
            continue;
        }
        bool matched = false;
        for (const Threshold& t : thresholds) {
            if (name == QLatin1String(t.name)) {
                double v;
                // Range (0, 100]. On refusal the copy goes back to the value in force, so a later
                // bad duplicate undoes an earlier good one.
                if (parseNumber(text, &v) && v > 0 && v <= maxThreshold) {
                    *t.copy = v;
                } else {
                    *t.copy = t.current;
                    refuse();
                }
                matched = true;
                break;
            }
        }
        // Empty text is accepted and stored; the getters then fall back, so an empty BaudRate
        // reads back as 19200.
        for (const Choice& c : choices) {
            if (!matched && name == QLatin1String(c.name)) {
                if (text.isEmpty() || c.allowed.contains(text)) {
                    *c.text = text;
                    if (c.seen)
                        *c.seen = true;
                } else {
                    refuse();
                }
                matched = true;
            }
        }
        for (int i = 0; i < 6 && !matched; ++i) {
            if (name == QLatin1String(limitNames[i])) {
                double v;
                // Empty text switches the limit off; unparseable text is refused but still counts
                // as seen.
                if (text.isEmpty())
                    *limitField(limits, i) = AbsoluteLimits::off;
                else if (parseNumber(text, &v))
                    *limitField(limits, i) = v;
                else
                    refuse();
                // Seen limits are the ones named if the whole set fails its check, and the ones
                // toXml keeps writing.
                limitSeen[i] = true;
                matched = true;
            }
        }
        for (int g = 1; g <= 6 && !matched; ++g) {
            int v;
            if (name == QStringLiteral("ModbusAddr%1").arg(g)) {
                // Stored as text; empty stays empty, and deviceAddress and firstChannel then
                // supply the defaults.
                if (text.isEmpty() || parseInt(text, 1, 247, &v))
                    modbusAddr[g - 1] = text;
                else
                    refuse();
                matched = true;
            } else if (name == QStringLiteral("Dat%1").arg(g)) {
                if (text.isEmpty() || parseInt(text, 0, 127, &v))
                    dat[g - 1] = text;
                else
                    refuse();
                matched = true;
            }
        }
        if (matched)
            continue;
        if (name == QLatin1String("journal_size")) {
            double v;
            // No lower bound here; a negative or zero size is taken and raised to 1.0 by
            // loadSettings.
            if (parseNumber(text, &v) && v <= maxJournalSize)
                journalSize = v; // below 1 MB it is raised to 1 after the walk
            else
                refuse();
        } else if (name == QLatin1String("com_port")) {
            // com_port and mode are taken unchecked.
            comPort = text;
        } else if (name == QLatin1String("mode")) {
            mode = text;
        } else if (readMqttSetting(&mqtt, name, text)) {
            // the publisher's elements, after all others
        } else if (name == QLatin1String("GatewayHost")) {
            // Taken unchecked; hasHost keeps the element in the saved file even when it is empty.
            host = text;
            hasHost = true;
        } else if (name == QLatin1String("GatewayPort")) {
            int v;
            if (text.isEmpty() || parseInt(text, 1, 65535, &v)) {
                port = text;
                hasPort = true;
            } else {
                refuse();
            }
        } else if (name == QLatin1String("group_id")) {
            int msd, mkp, group;
            // Both attributes are required: msd 0..15, mkp 0..7, group 0..6. Failures are only
            // counted, and a later valid duplicate overwrites the same battery.
            if (!e.msd.isEmpty() && !e.mkp.isEmpty() && parseInt(e.msd, 0, 15, &msd) &&
                parseInt(e.mkp, 0, 7, &mkp) && parseInt(text, 0, 6, &group))
                setGroupId(msd, mkp, group);
            else
                ++badGroupIds;
        }
    }
    // One summary entry, whatever the number of bad group_id elements.
    if (badGroupIds > 0)
        *refused << tr("group_id с неверным номером батареи или группы: %1").arg(badGroupIds);

    // A pair is taken only when its warning value lies below its emergency value, as the page
    // demands; a value refused above keeps the one in force, and a pair that no longer fits
    // keeps both. So whatever is loaded saves and loads back the same.
    struct Pair
    {
        const char* name;
        double* warning;
        double* emergency;
        double workWarning, workEmergency;
    };
    const Pair pairs[] = {
        {"temp", &s.tempWarningThreshold, &s.tempEmergencyThreshold, work.tempWarningThreshold,
         work.tempEmergencyThreshold},
        {"volt_low", &s.voltLowWarningThreshold, &s.voltLowEmergencyThreshold,
         work.voltLowWarningThreshold, work.voltLowEmergencyThreshold},
        {"volt_high", &s.voltHighWarningThreshold, &s.voltHighEmergencyThreshold,
         work.voltHighWarningThreshold, work.voltHighEmergencyThreshold},
    };
    for (const Pair& p : pairs) {
        // For example, temp warning 45 and emergency 40 leave both values in force; it is reported
        // only if that differs from what is in force, so an unchanged bad pair adds nothing.
        if (p.workWarning < p.workEmergency) {
            *p.warning = p.workWarning;
            *p.emergency = p.workEmergency;
        } else if (p.workWarning != *p.warning || p.workEmergency != *p.emergency) {
            *refused << QStringLiteral("%1_warning_threshold = %2, %1_emergency_threshold = %3")
                            .arg(QLatin1String(p.name), number(p.workWarning),
                                 number(p.workEmergency));
        }
    }

    // All six limits are checked together and taken all at once or not at all; an empty text means
    // they fit.
    const QString limitsProblem = absoluteLimitsProblem(limits);
    if (limitsProblem.isEmpty()) {
        s.absolute = limits;
        // hasLimit only grows, so a limit once read from a file keeps being written.
        for (int i = 0; i < 6; ++i)
            hasLimit[i] = hasLimit[i] || limitSeen[i];
    } else {
        QStringList names;
        for (int i = 0; i < 6; ++i)
            if (limitSeen[i])
                names << QLatin1String(limitNames[i]);
        *refused << names.join(QStringLiteral(", ")) + QStringLiteral(": ") + limitsProblem;
    }
}

// Built by hand rather than through a DOM: the DOM keeps attributes in a hash, so their order in
// the file would change from run to run.
QString GlobalSettings::toXml() const
{
    // The plain DOCTYPE, without a subset, is one that loadSettings accepts.
    QString xml = QStringLiteral("<!DOCTYPE settings>\n<settings>\n");
    auto add = [&xml](const QString& name, const QString& text, const QString& attributes = {}) {
        // toHtmlEscaped turns &, < and > into entities that the stream reader decodes back to the
        // same text.
        xml += " <" + name + attributes + '>' + text.toHtmlEscaped() + "</" + name + ">\n";
    };
    const MKPSettings& s = *mkpSettings;
    add(QStringLiteral("warning_alarm"), warningAlarm ? "true" : "false");
    add(QStringLiteral("emergency_alarm"), emergencyAlarm ? "true" : "false");
    add(QStringLiteral("temp_warning_threshold"), number(s.tempWarningThreshold));
    add(QStringLiteral("temp_emergency_threshold"), number(s.tempEmergencyThreshold));
    add(QStringLiteral("volt_low_warning_threshold"), number(s.voltLowWarningThreshold));
    add(QStringLiteral("volt_low_emergency_threshold"), number(s.voltLowEmergencyThreshold));
    add(QStringLiteral("volt_high_warning_threshold"), number(s.voltHighWarningThreshold));
    add(QStringLiteral("volt_high_emergency_threshold"), number(s.voltHighEmergencyThreshold));
    add(QStringLiteral("journal_size"), number(journalSize));
    add(QStringLiteral("com_port"), comPort);
    // Written as getMode's true or false rather than the mode text that was read.
    add(QStringLiteral("mode"), getMode() ? "true" : "false");
    // All 128 batteries always get an entry, with the msd and mkp attributes that apply requires.
    for (int i = 0; i < batteryCount; ++i)
        add(QStringLiteral("group_id"), QString::number(groupIds.value(i)),
            QStringLiteral(" msd=\"%1\" mkp=\"%2\"").arg(i / 8).arg(i % 8));
    for (int g = 1; g <= 6; ++g)
        add(QStringLiteral("ModbusAddr%1").arg(g), modbusAddr[g - 1]);
    for (int g = 1; g <= 6; ++g)
        add(QStringLiteral("Dat%1").arg(g), dat[g - 1]);
    add(QStringLiteral("BaudRate"), baudRateText);
    add(QStringLiteral("Parity"), parityText);
    add(QStringLiteral("StopBit"), stopBitText);

    // Newer elements, each only when the file had it or it now differs from its absence.
    if (hasChannel || useGateway())
        add(QStringLiteral("Channel"), channel);
    // A host or port goes out when the file had it or when it is now non-empty.
    if (hasHost || !host.isEmpty())
        add(QStringLiteral("GatewayHost"), host);
    if (hasPort || !port.isEmpty())
        add(QStringLiteral("GatewayPort"), port);
    AbsoluteLimits limits = s.absolute;
    for (int i = 0; i < 6; ++i) {
        const double v = *limitField(limits, i);
        // A limit that was switched off but seen in the file is written with empty text, which
        // apply reads back as off.
        if (hasLimit[i] || isLimitOn(v))
            add(QLatin1String(limitNames[i]), isLimitOn(v) ? number(v) : QString());
    }
    if (hasAutoStart || autoStart())
        add(QStringLiteral("AutoStart"), autoStartText);
    // The publisher's elements come last, before the closing tag.
    xml += mqttSettingsXml(mqtt);
    xml += QStringLiteral("</settings>\n");
    return xml;
}

bool GlobalSettings::saveSettings(const QString& path)
{
    // No MKPSettings means false with lastSaveError left empty.
    lastSaveError.clear();
    if (!mkpSettings)
        return false;
    // A password is for the owner's eyes only.
    return AtomicFile::write(path, toXml().toUtf8(), &lastSaveError, !mqtt.password.isEmpty());
}
