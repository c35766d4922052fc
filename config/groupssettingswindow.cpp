#include "groupssettingswindow.h"

#include "app/globals.h"

GroupsSettingsWindow* ssw = nullptr;
QList<int> mbDevsAddrs;

GroupsSettingsWindow::GroupsSettingsWindow(QWidget* parent) : QWidget(parent)
{
    ssw = this;
}

GroupsSettingsWindow::~GroupsSettingsWindow()
{
    if (ssw == this)
        ssw = nullptr;
}

int get_sb_group_value_v(int)
{
    return -1;
}
QString get_sb_group_value(int)
{
    return QStringLiteral("error");
}
int get_sb_dat_value_v(int)
{
    return -1;
}
QString get_sb_dat_value(int)
{
    return QStringLiteral("error");
}
void set_sb_group_value(int, int) {}
void set_sb_dat_value(int, int) {}
