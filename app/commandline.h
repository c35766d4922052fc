#pragma once

#include <QString>

// Splits the --gateway value "HOST:PORT" (an IPv6 host in brackets: "[::1]:1002"). False when
// the host is empty or the port is not 1..65535.
bool parseGatewayOption(const QString& text, QString* host, quint16* port);
