#pragma once

class QCoreApplication;

// What main() settles before the window exists.
namespace startup {

// Qt's OpenGL probe loads Mesa and LLVM (tens of megabytes resident) when the first window is
// made on X11, and nothing here draws with OpenGL. A value the user set is kept.
void avoidOpenGl();

// True when a graphical desktop is there to show the window: an X11 or Wayland display, or a
// Qt platform chosen by the user.
bool hasDisplay();

// Qt's own texts (standard buttons, file dialogs) in Russian like the rest of the program.
// False when the translation is not installed; Qt then speaks English.
bool loadQtTranslations(QCoreApplication* app);

// The program's look: the Adwaita style with its active colours kept in unfocused windows and
// a 9 pt application font (benchmarks use it too).
void applyLook();

// The style greys every text out while the window is not the focused one, as if it were
// disabled; a monitor is mostly watched while another window has the focus. The window keeps
// its active colours then.
void keepColoursWhenInactive();

} // namespace startup
