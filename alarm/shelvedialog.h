#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

// Asks how to shelve: the one alarm or every alarm of its cell, for how long (at most eight
// hours), and why. The reason is required: OK stays disabled without one.
class ShelveDialog : public QDialog
{
    Q_OBJECT
public:
    ShelveDialog(const QString& cell, const QString& alarm, QWidget* parent = nullptr);

    bool wholeCell() const;
    qint64 durationMs() const;
    QString reason() const;

    QRadioButton* oneAlarm;
    QRadioButton* allOfCell;
    QComboBox* duration;
    QLineEdit* reasonEdit;
    QDialogButtonBox* buttons;
};
