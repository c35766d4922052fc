/*
 * Declares the program's options on a QCommandLineParser and spots a call that only wants help or
 * version text before any display is needed. It also splits the gateway value into host and port.
 */
#include "commandline.h"

#include <QCommandLineParser>

#include <cstring>

QString setUpCommandLine(QCommandLineParser* parser)
{
    // One option for demonstration and commissioning; without it the program starts in serial
    // mode as always.
    parser->setApplicationDescription(QStringLiteral("Tavrix-K7 Монитор"));
    parser->addHelpOption();
    parser->addVersionOption();
    const QString gateway = QStringLiteral("gateway");
    parser->addOption(QCommandLineOption(
        gateway,
        QStringLiteral("Poll over TCP through the serial-to-Ethernet gateway at HOST:PORT."),
        QStringLiteral("HOST:PORT")));
    // The program's diagnostics (categories tavrix.*) are off unless asked for here or with
    // QT_LOGGING_RULES (e.g. "tavrix.poll.debug=true").
    parser->addOption(QCommandLineOption(
        QStringLiteral("verbose"),
        QStringLiteral("Write the program's diagnostics (polling, link, service) to stderr.")));
    return gateway;
}

bool asksOnlyForText(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Arguments after "--" are positional, so a "-h" there is not an option.
        if (std::strcmp(a, "--") == 0)
            return false;
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(a, option) == 0)
                return true;
    }
    return false;
}

bool parseGatewayOption(const QString& text, QString* host, quint16* port)
{
    // Splitting at the last colon lets an IPv6 host keep its own colons: "[::1]:1002" gives host
    // "::1" and port 1002. A colon at index 0, as in ":1002", means no host.
    const int colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    QString h = text.left(colon).trimmed();
    if (h.startsWith('[') && h.endsWith(']'))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    // A non-numeric port fails toUInt(), and ports such as 0 or 70000 fail the range check; host
    // and port are written only on success.
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (h.isEmpty() || !ok || p < 1 || p > 65535)
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}
