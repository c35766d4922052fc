#pragma once

#include <QString>

class QWidget;

// The "О программе" box: version, build date, the Qt it runs on and the licence.
QString aboutText();
void showAboutBox(QWidget* parent);
