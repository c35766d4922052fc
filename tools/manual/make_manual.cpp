// Renders the operator's manual from HTML into the A4 PDF that the program opens from its menu.
#include <QApplication>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        qWarning("usage: make_manual IN.html OUT.pdf");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("cannot read %s", argv[1]);
        return 1;
    }
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(in.readAll()));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromLocal8Bit(argv[2]));
    doc.print(&printer);
    return 0;
}
