#pragma once

// Program-wide state shared by the subsystems. All of it lives on the user-interface thread.

#include <QList>
#include <QString>

class MainWindow;
class GroupsSettingsWindow;
class QLabel;

extern MainWindow* mw;            // the one main window, set by main() once it is shown
extern GroupsSettingsWindow* ssw; // the groups settings page
extern bool mbModeActive;         // Modbus polling mode (false: device-data mode)
extern bool TCP_IP_Mode;          // Modbus over TCP instead of the serial port
extern QList<int> mbDevsAddrs;  // Modbus addresses of the groups holding batteries, in group order
extern int mec;                 // result of the last frame-layer call
extern QLabel* msd_label[16];   // row labels of the tile grid
extern QLabel* label_mkpNum[8]; // column labels of the tile grid

// Groups settings page, groups 1..6.
int get_sb_group_value_v(int n);
QString get_sb_group_value(int n);
int get_sb_dat_value_v(int n);
QString get_sb_dat_value(int n);
void set_sb_group_value(int n, int value);
void set_sb_dat_value(int n, int value);

// Serial-port selector of the communication page.
QString get_ser_port_str();
void set_ser_port_str(const QString& name);

// Row labels and Modbus-only fields for the operating mode.
void setLayoutLabels(bool modbus);
void setMbMenu(bool visible);

bool openHelpFile(const QString& path);
