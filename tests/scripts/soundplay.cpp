// Plays the alarm sounds on command for the recorded sound check. Reads one command per line
// from standard input ("warning", "crash", "stop", "quit") and answers each with a line
// "<command> playing=<0|1> output=<0|1>". Runs in a directory holding the two sound files.

#include "alarm/audiosignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    AudioSignals audio;
    std::printf("ready output=%d\n", audio.hasOutput() ? 1 : 0);
    std::fflush(stdout);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QByteArray cmd = pending.left(eol).trimmed();
            pending.remove(0, eol + 1);
            if (cmd == "warning")
                audio.startWarningSound();
            else if (cmd == "crash")
                audio.startCrashSound();
            else if (cmd == "stop")
                audio.stopSounds();
            else if (cmd == "quit")
                app.quit();
            std::printf("%s playing=%d output=%d\n", cmd.constData(), audio.isPlaying() ? 1 : 0,
                        audio.hasOutput() ? 1 : 0);
            std::fflush(stdout);
        }
    });
    return app.exec();
}
