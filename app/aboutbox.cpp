/*
 * Builds the rich text of the about box from compile-time macros and the Qt version in use, and
 * shows it in a message box.
 */
#include "aboutbox.h"

#include "app/version.h"

#include <QMessageBox>

QString aboutText()
{
    // Adjacent literals join at compile time, so the version, build date and time are those of
    // this file's compilation. qVersion() gives the Qt loaded at run time, while QT_VERSION_STR
    // gives the one built against.
    return QStringLiteral("<b>Tavrix-K7 Монитор</b><br>"
                          "Версия " TAVRIX_VERSION "<br>"
                          "Дата сборки: " __DATE__ " " __TIME__ "<br>"
                          "Qt ") +
           QString::fromLatin1(qVersion()) +
           QStringLiteral(" (сборка с Qt " QT_VERSION_STR ")<br>"
                          "Лицензия: " TAVRIX_LICENSE);
}

void showAboutBox(QWidget* parent)
{
    QMessageBox::about(parent, QStringLiteral("О программе"), aboutText());
}
