#pragma once

#include <functional>

class QWidget;

namespace testsupport {

// Calls act with the next modal dialog (message box, file dialog) once it is open, from the
// event loop it runs in. Gives up after ten seconds.
void onNextModal(std::function<void(QWidget*)> act);

} // namespace testsupport
