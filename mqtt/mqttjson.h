#pragma once

#include <QByteArray>
#include <QDateTime>

class Event;
struct MqttGroupPass;

// The messages' JSON, written by hand: a pass of 128 cells is built on every poll of a group,
// and the field order stays as a reader of the raw messages expects it.
namespace mqttjson {

// ISO 8601 with milliseconds and the UTC offset of the local time: 2026-03-12T14:05:09.120+03:00
QByteArray isoTime(const QDateTime& time);
QByteArray groupPass(const MqttGroupPass& pass);
// The journal event with its sequence number first (the outbox reads it back from there).
QByteArray event(const Event& event, qint64 seq);

} // namespace mqttjson
