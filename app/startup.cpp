/*
 * Prepares the process before the main window exists. avoidOpenGl and hasDisplay only read or set
 * environment variables. loadQtTranslations attaches a Russian qtbase translator owned by the
 * application. applyLook sets the style, then the palette, then the font.
 */
#include "startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

namespace startup {

void avoidOpenGl()
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

bool hasDisplay()
{
    // A variable that is set but empty counts as absent here.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool loadQtTranslations(QCoreApplication* app)
{
    // Parented to app, which deletes it at exit; on a failed load it is deleted here at once.
    auto* translator = new QTranslator(app);
    // The locale is fixed to Russian rather than taken from the system.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return app->installTranslator(translator);
}

void keepColoursWhenInactive()
{
    QPalette palette = QApplication::palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        palette.setBrush(QPalette::Inactive, QPalette::ColorRole(role),
                         palette.brush(QPalette::Active, QPalette::ColorRole(role)));
    QApplication::setPalette(palette);
}

void applyLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Adwaita")));
    // Comes after setStyle, which resets the application palette to the style's own.
    keepColoursWhenInactive();
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
}

} // namespace startup
