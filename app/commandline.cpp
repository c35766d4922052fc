#include "commandline.h"

bool parseGatewayOption(const QString& text, QString* host, quint16* port)
{
    const int colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    QString h = text.left(colon).trimmed();
    if (h.startsWith('[') && h.endsWith(']'))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (h.isEmpty() || !ok || p < 1 || p > 65535)
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}
