#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QMetaObject>

#include <functional>

namespace testsupport {

// Calls act with the next visible top-level dialog of type T (message box, file dialog), from
// the event loop it runs in. The dialog is found among the top-level widgets by its type, not
// through the application's notion of the active modal widget, which a loaded machine can leave
// unset for a while. A dialog still open after the deadline fails the current test and is
// closed, so the test ends instead of waiting for ever; so does an act that leaves it open.
template <typename T> void onNextModal(std::function<void(T*)> act, int deadlineMs = 60000);

// Puts path into a save dialog's file name field and accepts it. selectFile() leaves the field
// alone while it has the keyboard focus, which a loaded machine may have given it already.
void acceptFile(QFileDialog* dialog, const QString& path);

void onNextModalImpl(const QMetaObject* type, std::function<void(QDialog*)> act, int deadlineMs);

template <typename T> void onNextModal(std::function<void(T*)> act, int deadlineMs)
{
    onNextModalImpl(
        &T::staticMetaObject, [act](QDialog* d) { act(static_cast<T*>(d)); }, deadlineMs);
}

} // namespace testsupport
