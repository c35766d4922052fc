#include "app/commandline.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "history/csvexport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyleFactory>
#include <QTextStream>

#include <clocale>
#include <cstdio>

int main(int argc, char* argv[])
{
    // History export runs without a window (and without a display).
    if (isCsvExportCall(argc, argv)) {
        QCoreApplication core(argc, argv);
        QTextStream err(stderr);
        return runCsvExport(QCoreApplication::arguments().mid(1), err);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("3.0"));

    // One option for demonstration and commissioning; without it the program starts in serial
    // mode as always.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tavrix-K7 Монитор"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption gatewayOption(
        QStringLiteral("gateway"),
        QStringLiteral("Poll over TCP through the serial-to-Ethernet gateway at HOST:PORT."),
        QStringLiteral("HOST:PORT"));
    parser.addOption(gatewayOption);
    parser.process(app);
    QString gatewayHost;
    quint16 gatewayPort = 0;
    if (parser.isSet(gatewayOption) &&
        !parseGatewayOption(parser.value(gatewayOption), &gatewayHost, &gatewayPort)) {
        std::fprintf(stderr, "%s: --gateway expects HOST:PORT, got \"%s\"\n",
                     qPrintable(QApplication::applicationName()),
                     qPrintable(parser.value(gatewayOption)));
        return 2;
    }

    Q_INIT_RESOURCE(images);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Adwaita")));
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    // The installation's original locale request; on Linux no such locale exists and the
    // environment's numeric conventions stay in force.
    std::setlocale(LC_NUMERIC, "French_Canada.1252");

    MainWindow w;
    if (!gatewayHost.isEmpty())
        w.presetGateway(gatewayHost, gatewayPort);
    w.show();
    mw = &w;
    return app.exec();
}
