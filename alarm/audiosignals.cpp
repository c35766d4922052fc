#include "audiosignals.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QDebug>
#include <QtEndian>

namespace {

QAudioFormat outputFormat()
{
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    // The sound files hold signed 16-bit PCM, the only 16-bit PCM a WAVE file knows; unsigned
    // samples would play them as loud noise (and PulseAudio rejects unsigned 16-bit outright).
    format.setSampleType(QAudioFormat::SignedInt);
    return format;
}

constexpr qint64 kCanonicalHeaderSize = 44;

} // namespace

AudioSignals::AudioSignals(QObject* parent)
    : QObject(parent), crashFile(QStringLiteral("crash.wav")),
      warningFile(QStringLiteral("warning.wav"))
{
    const QAudioFormat format = outputFormat();
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull() || !device.isFormatSupported(format)) {
        qDebug() << "AudioSignals: no output device accepts the alarm sound format; alarms are "
                    "silent";
        return;
    }
    output = new QAudioOutput(device, format, this);
    connect(output, &QAudioOutput::stateChanged, this, &AudioSignals::handleStateChanged);
    // Reported now rather than at the first alarm; each start reads through currentFile.
    for (QFile* f : {&crashFile, &warningFile}) {
        if (!f->open(QIODevice::ReadOnly))
            qWarning() << "AudioSignals: cannot read" << f->fileName() << ":" << f->errorString();
    }
    currentFile.setFileName(QString());
}

AudioSignals::~AudioSignals()
{
    if (output)
        output->stop();
}

qint64 AudioSignals::pcmDataOffset(QFile& file)
{
    const QByteArray h = file.peek(kCanonicalHeaderSize);
    if (h.size() < kCanonicalHeaderSize)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(h.constData());
    const bool canonical = h.startsWith("RIFF") && h.mid(8, 8) == "WAVEfmt " &&
                           qFromLittleEndian<quint32>(p + 16) == 16 &&
                           qFromLittleEndian<quint16>(p + 20) == 1 /* integer PCM */ &&
                           qFromLittleEndian<quint16>(p + 22) == 2 &&
                           qFromLittleEndian<quint32>(p + 24) == 44100 &&
                           qFromLittleEndian<quint32>(p + 28) == 44100 * 4 &&
                           qFromLittleEndian<quint16>(p + 32) == 4 &&
                           qFromLittleEndian<quint16>(p + 34) == 16 && h.mid(36, 4) == "data";
    return canonical ? kCanonicalHeaderSize : 0;
}

void AudioSignals::startWarningSound()
{
    play(warningFile);
}

void AudioSignals::startCrashSound()
{
    play(crashFile);
}

void AudioSignals::stopSounds()
{
    if (currentFile.fileName().isEmpty())
        return;
    currentFile.close();
    currentFile.setFileName(QString());
    if (output)
        output->stop();
}

void AudioSignals::play(const QFile& sound)
{
    if (currentFile.fileName() == sound.fileName())
        return; // already sounding: no restart
    currentFile.close();
    currentFile.setFileName(sound.fileName());
    restartCurrent();
}

// Plays the current file from its first sample; a missing or unreadable file plays nothing.
void AudioSignals::restartCurrent()
{
    if (!output)
        return;
    output->stop();
    currentFile.close();
    if (!currentFile.open(QIODevice::ReadOnly)) {
        qWarning() << "AudioSignals: cannot play" << currentFile.fileName() << ":"
                   << currentFile.errorString();
        return;
    }
    currentFile.seek(pcmDataOffset(currentFile));
    output->start(&currentFile);
}

void AudioSignals::handleStateChanged(QAudio::State state)
{
    // Idle means the file ran out: loop it. A report that is stale by now (the output was
    // stopped or started on another sound meanwhile) is ignored.
    if (state != QAudio::IdleState || !output || output->state() != QAudio::IdleState ||
        currentFile.fileName().isEmpty())
        return;
    restartCurrent();
}
