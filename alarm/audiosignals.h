#pragma once

#include <QAudio>
#include <QFile>
#include <QObject>

class QAudioOutput;

// Plays the looping alarm sounds "warning.wav" and "crash.wav" from the working directory on the
// default output device. The name of the current file is the player's whole state: empty while
// silent. Without a usable output device the player keeps that state and plays nothing.
class AudioSignals : public QObject
{
    Q_OBJECT
public:
    explicit AudioSignals(QObject* parent = nullptr);
    ~AudioSignals() override;

    bool isPlaying() const { return !currentFile.fileName().isEmpty(); }

    // For diagnostics and tests: the file now sounding and whether a device accepted the format.
    QString currentSound() const { return currentFile.fileName(); }
    bool hasOutput() const { return output != nullptr; }

    // Where the PCM samples of a sound file start: after the header of a canonical RIFF/WAVE
    // file in exactly the output's format (it would play as a click), else at its first byte.
    static qint64 pcmDataOffset(QFile& file);

public slots:
    void startWarningSound();
    void startCrashSound();
    void stopSounds();

private slots:
    void handleStateChanged(QAudio::State state);

private:
    void play(const QFile& sound);
    void restartCurrent();

    QFile crashFile;
    QFile warningFile;
    QFile currentFile;
    QAudioOutput* output = nullptr;
};
