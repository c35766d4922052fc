#include "app/globals.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QStyleFactory>

#include <clocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Adwaita")));
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    // The installation's original locale request; on Linux no such locale exists and the
    // environment's numeric conventions stay in force.
    std::setlocale(LC_NUMERIC, "French_Canada.1252");

    MainWindow w;
    w.show();
    mw = &w;
    return app.exec();
}
