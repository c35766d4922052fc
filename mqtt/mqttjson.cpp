/*
 * Builds the MQTT payloads as JSON text by appending to a QByteArray: groupPass for a group's
 * cells, event for a journal entry, and isoTime for their timestamps. Numbers pass through
 * appendNumber, which rounds to a fixed scale and writes non-finite values as null. The two
 * stateName overloads map the pass's cell states and the journal's MKPState to the same four
 * words. Events other than alarms go through note, which names the event type and carries its text
 * instead of the measured values.
 */
#include "mqttjson.h"

#include "journal/journal.h"
#include "mqttgrouppass.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace {

// Measurements come in hundredths of a volt and tenths of a degree: round away the binary
// noise of the scaling (12.410000000000002) before the shortest exact text is written, with a
// digit to spare for the averages.
void appendNumber(QByteArray& out, double v, double scale)
{
    // NaN or infinity has no JSON form, so it is written as null.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Example: 12.410000000000002 at scale 10000 becomes 124100.00000000002, rounds to 124100 and
    // divides back to 12.41, which the shortest form prints as 12.41.
    out += QByteArray::number(std::round(v * scale) / scale, 'g', QLocale::FloatingPointShortest);
}

void appendVolts(QByteArray& out, double v)
{
    appendNumber(out, v, 10000.0);
}

void appendDegrees(QByteArray& out, double v)
{
    appendNumber(out, v, 1000.0);
}

const char* stateName(MqttGroupPass::CellState s)
{
    switch (s) {
    case MqttGroupPass::Normal:
        return "normal";
    case MqttGroupPass::Warning:
        return "warning";
    case MqttGroupPass::Emergency:
        return "emergency";
    case MqttGroupPass::NoData:
        break;
    }
    // Reached for NoData and for any value outside the enum.
    return "nodata";
}

const char* stateName(MKPState s)
{
    switch (s) {
    case Normal:
        return "normal";
    case Warning:
        return "warning";
    case Emergency:
        return "emergency";
    case Off:
        break;
    }
    // Off and any other value come out as nodata, so both overloads share one vocabulary.
    return "nodata";
}

} // namespace

namespace mqttjson {

QByteArray isoTime(const QDateTime& time)
{
    // An invalid time yields an empty string, so the time field then reads "".
    if (!time.isValid())
        return QByteArray();
    const int offset = time.offsetFromUtc();
    // The sign is taken from the offset and the digits from its absolute value: -16200 s gives 270
    // minutes, written -04:30; 10800 s gives +03:00.
    const int minutes = std::abs(offset) / 60;
    QByteArray s = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    s += offset < 0 ? '-' : '+';
    s += QByteArray::number(minutes / 60).rightJustified(2, '0');
    s += ':';
    s += QByteArray::number(minutes % 60).rightJustified(2, '0');
    return s;
}

QByteArray groupPass(const MqttGroupPass& pass)
{
    QByteArray out;
    // Room for 128 cells is 96 + 128 × 72 = 9312 bytes, so the buffer is not regrown for each
    // cell.
    out.reserve(96 + pass.cells.size() * 72);
    out += "{\"time\":\"";
    out += isoTime(pass.time);
    out += "\",\"avgVoltage\":";
    if (pass.hasAverages)
        appendVolts(out, pass.avgVoltage);
    else
        out += "null";
    out += ",\"avgTemperature\":";
    if (pass.hasAverages)
        appendDegrees(out, pass.avgTemperature);
    else
        out += "null";
    out += ",\"cells\":[";
    for (int i = 0; i < pass.cells.size(); ++i) {
        const MqttGroupPass::Cell& c = pass.cells.at(i);
        if (i > 0)
            out += ',';
        out += "{\"cell\":";
        out += QByteArray::number(c.number);
        // A cell without data gets null for both readings, whatever its fields hold.
        const bool data = c.state != MqttGroupPass::NoData;
        out += ",\"voltage\":";
        if (data)
            appendVolts(out, c.voltage);
        else
            out += "null";
        out += ",\"temperature\":";
        if (data)
            appendDegrees(out, c.temperature);
        else
            out += "null";
        out += ",\"state\":\"";
        out += stateName(c.state);
        out += "\"}";
    }
    out += "]}";
    return out;
}

// A line of another kind than an alarm: what happened, in words, instead of the values.
static QByteArray note(const Event& e, qint64 seq, const char* kind)
{
    QByteArray out = "{\"seq\":" + QByteArray::number(seq) + ",\"time\":\"" +
                     isoTime(e.getDateTime()) + "\",\"kind\":\"" + kind + "\",\"type\":\"" +
                     QByteArray(eventKindName(e.kind()).data()) +
                     "\",\"group\":" + QByteArray::number(e.getGroupId()) +
                     ",\"cell\":" + QByteArray::number(e.getBatN()) + ",\"text\":";
    // The text is escaped by serialising it as a one-element array: ["text"] loses its leading
    // bracket here and its trailing one through chop, leaving the quoted, escaped string.
    out += QJsonDocument(QJsonArray{e.text()}).toJson(QJsonDocument::Compact).mid(1);
    out.chop(1);
    out += ",\"started\":";
    out += e.getIsStarted() ? "true" : "false";
    out += ",\"confirmed\":";
    out += e.getIsConfirmed() ? "true" : "false";
    out += '}';
    return out;
}

QByteArray event(const Event& e, qint64 seq)
{
    // A confirmation also carries whether the alarm still rose; the kind names what happened.
    const char* kind = e.getIsConfirmed() ? "confirmation" : e.getIsStarted() ? "start" : "end";
    // Only alarms carry measurements; every other kind goes out as a note that still begins with
    // seq, time and kind.
    if (e.kind() != EventKind::Alarm)
        return note(e, seq, kind);
    QByteArray out;
    out.reserve(360);
    out += "{\"seq\":";
    out += QByteArray::number(seq);
    out += ",\"time\":\"";
    out += isoTime(e.getDateTime());
    out += "\",\"kind\":\"";
    out += kind;
    out += "\",\"group\":";
    out += QByteArray::number(e.getGroupId());
    out += ",\"cell\":";
    out += QByteArray::number(e.getBatN());
    out += ",\"msd\":";
    out += QByteArray::number(e.getMSD());
    out += ",\"mkp\":";
    out += QByteArray::number(e.getMKP());
    out += ",\"voltage\":";
    appendVolts(out, e.getVolt());
    out += ",\"temperature\":";
    appendDegrees(out, e.getTemperature());
    out += ",\"diffVoltage\":";
    appendVolts(out, e.getDiffVolt());
    out += ",\"diffTemperature\":";
    appendDegrees(out, e.getDiffTemp());
    out += ",\"stateVoltage\":\"";
    out += stateName(e.getStateVoltage());
    out += "\",\"stateTemperature\":\"";
    out += stateName(e.getStateTemperature());
    out += "\",\"started\":";
    out += e.getIsStarted() ? "true" : "false";
    out += ",\"confirmed\":";
    out += e.getIsConfirmed() ? "true" : "false";
    out += '}';
    return out;
}

} // namespace mqttjson
