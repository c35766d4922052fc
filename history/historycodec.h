#pragma once

#include "history/historypass.h"

#include <QByteArray>
#include <QVector>

// Minimum, mean and maximum of the samples that fell into one slot of a tier (a minute or an
// hour), as scaled integers: millivolts and tenths of a degree. count 0 is a gap.
struct HistoryAggregate
{
    int count = 0;
    int vMin = 0, vMax = 0;
    int tMin = 0, tMax = 0;
    qint64 vSum = 0, tSum = 0; // mean = sum / count
    int state = 0;             // the most severe state seen
    int group = 0;             // the group of the last sample

    void add(int mv, int dt, int st, int grp);
    void merge(const HistoryAggregate& o);
    int vMean() const;
    int tMean() const;
};

// The byte layouts of the store: a pass's cells as fixed records (cheap to write each pass), and
// a row of tier slotList as delta-coded varints, compressed (a year of minutes must stay small).
class HistoryCodec
{
public:
    static int milliVolts(double volts);
    static int deciDegrees(double celsius);

    static QByteArray encodeCells(const QVector<CellSample>& cells);
    static QVector<CellSample> decodeCells(const QByteArray& bytes, int group);

    static QByteArray encodeSlots(const QVector<HistoryAggregate>& slotList);
    // Empty when the bytes are not a row of `count` slotList.
    static QVector<HistoryAggregate> decodeSlots(const QByteArray& bytes, int count);
};
