#include "app/commandline.h"
#include "app/globals.h"
#include "app/installation.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/version.h"
#include "history/csvexport.h"
#include "history/historystore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLoggingCategory>
#include <QTextStream>

#include <clocale>
#include <cstdio>

int main(int argc, char* argv[])
{
    // History export runs without a window (and without a display). It reads the store the
    // window writes (the user's working directory of an installed program) and writes the file
    // where the command was given.
    if (isCsvExportCall(argc, argv)) {
        QCoreApplication core(argc, argv);
        QTextStream err(stderr);
        const QString store =
            QDir(Installation::workingDirectory(QCoreApplication::applicationDirPath()))
                .filePath(HistoryStore::defaultPath());
        return runCsvExport(QCoreApplication::arguments().mid(1), store, err);
    }

    startup::avoidOpenGl();
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIX_VERSION));
    QCommandLineParser parser;
    const QString gatewayOption = setUpCommandLine(&parser);

    // --help and --version answer on a terminal, with or without a desktop.
    if (asksOnlyForText(argc, argv)) {
        QCoreApplication app(argc, argv);
        parser.process(app);
        return 0;
    }
    if (!startup::hasDisplay()) {
        std::fprintf(stderr,
                     "%s: no graphical desktop to show the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set).\nStart the program inside a desktop session, or "
                     "over ssh -X, or under a virtual display such as xvfb-run.\n",
                     argv[0]);
        return 1;
    }

    QApplication app(argc, argv);
    parser.process(app);
    if (parser.isSet(QStringLiteral("verbose")))
        QLoggingCategory::setFilterRules(QStringLiteral("tavrix.*.debug=true"));
    QString gatewayHost;
    quint16 gatewayPort = 0;
    if (parser.isSet(gatewayOption) &&
        !parseGatewayOption(parser.value(gatewayOption), &gatewayHost, &gatewayPort)) {
        std::fprintf(stderr, "%s: --gateway expects HOST:PORT, got \"%s\"\n",
                     qPrintable(QApplication::applicationName()),
                     qPrintable(parser.value(gatewayOption)));
        return 2;
    }
    QString error;
    if (!Installation::chooseWorkingDirectory(&error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QApplication::applicationName()),
                     qPrintable(error));
        return 1;
    }
    startup::loadQtTranslations(&app);

    Q_INIT_RESOURCE(images);
    startup::applyLook();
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
