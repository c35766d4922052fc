/*
 * Builds the shelving dialog: a choice between the one alarm and every alarm of the cell, a
 * duration list whose item data holds milliseconds, and a reason field. After the dialog is
 * accepted, the caller reads the answers through wholeCell(), durationMs() and reason().
 */
#include "shelvedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ShelveDialog::ShelveDialog(const QString& cell, const QString& alarm, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Отложить аварию"));
    oneAlarm = new QRadioButton(tr("Эта авария: %1, %2").arg(cell, alarm), this);
    allOfCell = new QRadioButton(tr("Все аварии ячейки %1").arg(cell), this);
    oneAlarm->setChecked(true);
    duration = new QComboBox(this);
    const struct
    {
        const char* text;
        int minutes;
    } choices[] = {{"15 мин", 15}, {"1 ч", 60}, {"2 ч", 120}, {"4 ч", 240}, {"8 ч", 480}};
    for (const auto& c : choices)
        duration->addItem(tr(c.text), qint64(c.minutes) * 60 * 1000);
    // Index 1 preselects one hour.
    duration->setCurrentIndex(1);
    reasonEdit = new QLineEdit(this);
    reasonEdit->setPlaceholderText(tr("обязательно"));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Отложить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Отмена"));
    // The reason starts empty, so OK starts disabled.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(reasonEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A whitespace-only reason keeps OK disabled, in step with reason(), which returns the
        // trimmed text.
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.trimmed().isEmpty());
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(tr("Срок:"), duration);
    form->addRow(tr("Причина:"), reasonEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(oneAlarm);
    layout->addWidget(allOfCell);
    layout->addLayout(form);
    layout->addWidget(buttons);
    reasonEdit->setFocus();
}

bool ShelveDialog::wholeCell() const
{
    return allOfCell->isChecked();
}

qint64 ShelveDialog::durationMs() const
{
    return duration->currentData().toLongLong();
}

QString ShelveDialog::reason() const
{
    return reasonEdit->text().trimmed();
}
