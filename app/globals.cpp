#include "globals.h"

// Defined apart from the window, so that the parts that read the mode do not depend on it.
MainWindow* mw = nullptr;
bool mbModeActive = false;
bool TCP_IP_Mode = false;
QLabel* msd_label[16] = {};
QLabel* label_mkpNum[8] = {};
