#pragma once

#include <QString>

class QCommandLineParser;

// The program's options: --gateway HOST:PORT beside --help and --version. Returns the gateway
// option's name.
QString setUpCommandLine(QCommandLineParser* parser);

// True when the command line only asks for --help or --version: those answer on a terminal,
// without a display.
bool asksOnlyForText(int argc, char* argv[]);

// Splits the --gateway value "HOST:PORT" (an IPv6 host in brackets: "[::1]:1002"). False when
// the host is empty or the port is not 1..65535.
bool parseGatewayOption(const QString& text, QString* host, quint16* port);
