// The baseline of bench/startup.sh: a plain Qt widget window of the program's designed size,
// nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(1166, 557);
    w.show();
    return app.exec();
}
