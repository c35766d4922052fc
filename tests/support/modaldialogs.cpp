#include "modaldialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace testsupport {

namespace {

QDialog* visibleDialogOf(const QMetaObject* type)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && type->cast(dialog) &&
            !dialog->property("tavrixAnswered").toBool())
            return dialog;
    }
    return nullptr;
}

void fail(const char* message)
{
    // Recorded against the test function whose dialog this is; the dialog's exec() returns
    // and the test goes on to its end.
    QTest::qFail(message, __FILE__, __LINE__);
}

} // namespace

void acceptFile(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");
}

void onNextModalImpl(const QMetaObject* type, std::function<void(QDialog*)> act, int deadlineMs)
{
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, type, act, deadlineMs] {
        QDialog* dialog = visibleDialogOf(type);
        if (!dialog) {
            if (clock->hasExpired(deadlineMs)) {
                // Nothing appeared: stop looking, so that a later test's dialog is not taken.
                timer->stop();
                timer->deleteLater();
                fail("no dialog of the expected type appeared");
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        dialog->setProperty("tavrixAnswered", true);
        QPointer<QDialog> guard(dialog);
        act(dialog);
        if (guard && guard->isVisible()) {
            // The act failed before it answered: close the dialog rather than leave the test
            // waiting for ever inside its exec().
            guard->reject();
            fail("the dialog was left open");
        }
    });
    timer->start();
}

} // namespace testsupport
