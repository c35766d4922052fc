/*
 * Scaled-integer aggregation and byte layouts for the history store. HistoryAggregate collects
 * samples with add, or combines slots with merge, keeping minimum, maximum, sums and the largest
 * state. HistoryCodec packs a pass's cells into fixed 6-byte little-endian records. It packs a row
 * of slots into zigzag varints, written column by column and compressed with qCompress.
 * decodeSlots reads the columns back in the same order and rebuilds each sum as the stored rounded
 * mean times count.
 */
#include "historycodec.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

void HistoryAggregate::add(int mv, int dt, int st, int grp)
{
    // The first sample sets min and max, so the zero defaults never take part in a comparison.
    if (count == 0) {
        vMin = vMax = mv;
        tMin = tMax = dt;
    } else {
        vMin = std::min(vMin, mv);
        vMax = std::max(vMax, mv);
        tMin = std::min(tMin, dt);
        tMax = std::max(tMax, dt);
    }
    ++count;
    vSum += mv;
    tSum += dt;
    // The larger state value wins, while the group is simply the latest one given.
    state = std::max(state, st);
    group = grp;
}

void HistoryAggregate::merge(const HistoryAggregate& o)
{
    if (o.count == 0)
        return;
    // An empty target copies o whole, so its zero minimum and maximum are not mixed into the
    // result.
    if (count == 0) {
        *this = o;
        return;
    }
    vMin = std::min(vMin, o.vMin);
    vMax = std::max(vMax, o.vMax);
    tMin = std::min(tMin, o.tMin);
    tMax = std::max(tMax, o.tMax);
    count += o.count;
    vSum += o.vSum;
    tSum += o.tSum;
    state = std::max(state, o.state);
    group = o.group;
}

static int roundedMean(qint64 sum, int count)
{
    // llround rounds halves away from zero: a sum of 5 over 2 gives 3, and -5 over 2 gives -3.
    // count 0 gives 0.
    return count > 0 ? int(std::llround(double(sum) / count)) : 0;
}

int HistoryAggregate::vMean() const
{
    return roundedMean(vSum, count);
}

int HistoryAggregate::tMean() const
{
    return roundedMean(tSum, count);
}

int HistoryCodec::milliVolts(double volts)
{
    // Clamped to the unsigned 16-bit field: -0.2 V is stored as 0 and 70 V as 65535.
    return int(std::clamp(std::lround(volts * 1000.0), 0L, 65535L));
}

int HistoryCodec::deciDegrees(double celsius)
{
    // Clamped to the signed 16-bit field, which covers -3276.8 to 3276.7 degrees.
    return int(std::clamp(std::lround(celsius * 10.0), -32768L, 32767L));
}

// Cell record: battery (1 byte), millivolts (2), tenths of a degree (2, signed), state (1).
static constexpr int kCellBytes = 6;

QByteArray HistoryCodec::encodeCells(const QVector<CellSample>& cells)
{
    // Leaving the bytes uninitialised is fine here because the loop writes all six bytes of every
    // record.
    QByteArray out(cells.size() * kCellBytes, Qt::Uninitialized);
    uchar* p = reinterpret_cast<uchar*>(out.data());
    for (const CellSample& c : cells) {
        // Only the low byte of the battery number is stored.
        p[0] = uchar(c.battery);
        qToLittleEndian<quint16>(quint16(milliVolts(c.voltage)), p + 1);
        qToLittleEndian<qint16>(qint16(deciDegrees(c.temperature)), p + 3);
        p[5] = uchar(c.state);
        p += kCellBytes;
    }
    return out;
}

QVector<CellSample> HistoryCodec::decodeCells(const QByteArray& bytes, int group)
{
    // Integer division ignores a trailing partial record: 13 bytes give 2 cells.
    QVector<CellSample> cells(bytes.size() / kCellBytes);
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (CellSample& c : cells) {
        c.battery = p[0];
        c.group = group;
        c.voltage = qFromLittleEndian<quint16>(p + 1) / 1000.0;
        // Reading the field as qint16 brings back the sign: 0xFFD3 is -45, which gives -4.5
        // degrees.
        c.temperature = qFromLittleEndian<qint16>(p + 3) / 10.0;
        c.state = p[5];
        p += kCellBytes;
    }
    return cells;
}

namespace {

void putVarint(QByteArray& out, quint64 v)
{
    // Seven bits per byte, lowest first, with the high bit meaning more follows. For example, 300
    // becomes 0xAC 0x02.
    while (v >= 0x80) {
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

void putSigned(QByteArray& out, qint64 v)
{
    // Zigzag mapping keeps small negative numbers short: 0 becomes 0, -1 becomes 1, 1 becomes 2
    // and -2 becomes 3. v >> 63 is all ones for a negative v.
    putVarint(out, (quint64(v) << 1) ^ quint64(v >> 63));
}

struct Reader
{
    const uchar* p;
    const uchar* end;
    bool ok = true;
    quint64 varint()
    {
        quint64 v = 0;
        // At most ten bytes are read. Running out of input or a tenth byte that still continues
        // sets ok false and returns 0. Decoding goes on, but the row is discarded at the end.
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) {
                ok = false;
                return 0;
            }
            const uchar b = *p++;
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
    qint64 signedVarint()
    {
        const quint64 v = varint();
        // This reverses the zigzag: 3 becomes 1 ^ -1, which is -2.
        return qint64(v >> 1) ^ -qint64(v & 1);
    }
};

} // namespace

// Counts of all slotList first, then the present slotList column by column as differences from the
// previous slot or from the mean: neighbouring minutes of a battery differ by a few units, so
// most numbers take one byte before compression and the columns compress well after it.
QByteArray HistoryCodec::encodeSlots(const QVector<HistoryAggregate>& slotList)
{
    QByteArray raw;
    raw.reserve(slotList.size() * 10);
    // Counts are written for every slot, gaps included, so the decoder knows which slots have
    // entries in the columns that follow.
    for (const HistoryAggregate& a : slotList)
        putVarint(raw, quint64(a.count));
    qint64 prevV = 0, prevT = 0, prevG = 0;
    for (const HistoryAggregate& a : slotList)
        if (a.count > 0) {
            // The first delta is taken from 0, so the first present mean is stored whole.
            putSigned(raw, a.vMean() - prevV);
            prevV = a.vMean();
        }
    for (const HistoryAggregate& a : slotList)
        if (a.count > 0) {
            // The rounded mean of integers lies between their minimum and maximum, so both
            // distances are non-negative and fit the unsigned varint.
            putVarint(raw, quint64(a.vMean() - a.vMin));
            putVarint(raw, quint64(a.vMax - a.vMean()));
        }
    for (const HistoryAggregate& a : slotList)
        if (a.count > 0) {
            putSigned(raw, a.tMean() - prevT);
            prevT = a.tMean();
        }
    for (const HistoryAggregate& a : slotList)
        if (a.count > 0) {
            putVarint(raw, quint64(a.tMean() - a.tMin));
            putVarint(raw, quint64(a.tMax - a.tMean()));
        }
    for (const HistoryAggregate& a : slotList)
        if (a.count > 0) {
            putVarint(raw, quint64(a.state));
            putSigned(raw, a.group - prevG);
            prevG = a.group;
        }
    // Level 9 is the strongest compression qCompress offers, so each row is written in its
    // smallest form.
    return qCompress(raw, 9);
}

QVector<HistoryAggregate> HistoryCodec::decodeSlots(const QByteArray& bytes, int count)
{
    // Data that qUncompress cannot read gives an empty array, so the first varint read fails when
    // any slot is asked for.
    const QByteArray raw = qUncompress(bytes);
    Reader r{reinterpret_cast<const uchar*>(raw.constData()),
             reinterpret_cast<const uchar*>(raw.constData()) + raw.size()};
    // The row does not store its own length; the caller states how many slots to expect.
    QVector<HistoryAggregate> slotList(count);
    QVector<int> vMean(count), tMean(count);
    for (HistoryAggregate& a : slotList)
        a.count = int(r.varint());
    qint64 prevV = 0, prevT = 0, prevG = 0;
    for (int i = 0; i < count; ++i)
        if (slotList[i].count > 0)
            vMean[i] = int(prevV += r.signedVarint());
    for (int i = 0; i < count; ++i)
        if (slotList[i].count > 0) {
            slotList[i].vMin = vMean[i] - int(r.varint());
            slotList[i].vMax = vMean[i] + int(r.varint());
        }
    for (int i = 0; i < count; ++i)
        if (slotList[i].count > 0)
            tMean[i] = int(prevT += r.signedVarint());
    for (int i = 0; i < count; ++i)
        if (slotList[i].count > 0) {
            slotList[i].tMin = tMean[i] - int(r.varint());
            slotList[i].tMax = tMean[i] + int(r.varint());
        }
    for (int i = 0; i < count; ++i) {
        HistoryAggregate& a = slotList[i];
        if (a.count == 0)
            continue;
        a.state = int(r.varint());
        a.group = int(prevG += r.signedVarint());
        // The original sums are gone; mean times count gives back the stored mean, but not the
        // fraction lost to rounding.
        a.vSum = qint64(vMean[i]) * a.count;
        a.tSum = qint64(tMean[i]) * a.count;
    }
    // A truncated row, an overlong varint or leftover bytes all yield an empty vector. The
    // leftover case covers a row decoded with the wrong count.
    if (!r.ok || r.p != r.end)
        return {};
    return slotList;
}
