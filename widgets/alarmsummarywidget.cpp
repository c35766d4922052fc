/*
 * Builds the top bar's alarm summary as a row of buttons: one per alarm kind plus one for shelved
 * alarms, each forwarding its click as clicked(). setCounts() rewrites every text and style sheet
 * from a registry snapshot. The constructor calls it once, so the row has text and a style before
 * the first real update. The shelved button copies the communication button's style and is hidden
 * while nothing is shelved.
 */
#include "alarmsummarywidget.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

// Black text on every background: at least 4.5:1 against each of these.
const char* const unconfirmedStyle[] = {"background-color: rgb(255, 75, 21);",
                                        "background-color: rgb(255, 171, 52);",
                                        "background-color: rgb(200, 170, 255);", ""};
// Both tables are indexed by Kind. The loop in setCounts stops at Communication, so the fourth
// entries are not read there.
const char* const confirmedStyle[] = {"background-color: rgb(255, 200, 185);",
                                      "background-color: rgb(255, 225, 170);",
                                      "background-color: rgb(230, 220, 255);", ""};

// Each count is listed only when it is above zero. With both at zero the name is followed by a
// plain 0, so a part never reads empty.
QString countText(const QString& name, int unconfirmed, int confirmed)
{
    QStringList parts;
    if (unconfirmed > 0)
        parts << QObject::tr("%1 не подтв.").arg(unconfirmed);
    if (confirmed > 0)
        parts << QObject::tr("%1 подтв.").arg(confirmed);
    if (parts.isEmpty())
        parts << QStringLiteral("0");
    return name + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

} // namespace

AlarmSummaryWidget::AlarmSummaryWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int k = 0; k < KindCount; ++k) {
        parts[k] = new QPushButton(this);
        parts[k]->setCursor(Qt::PointingHandCursor);
        parts[k]->setToolTip(tr("Открыть список аварий"));
        connect(parts[k], &QPushButton::clicked, this, &AlarmSummaryWidget::clicked);
        layout->addWidget(parts[k]);
    }
    layout->addStretch(1);
    setCounts(AlarmRegistry::Counts());
}

void AlarmSummaryWidget::setCounts(const AlarmRegistry::Counts& c)
{
    const int unconfirmed[] = {c.emergencyUnconfirmed, c.warningUnconfirmed,
                               c.communicationUnconfirmed};
    const int confirmed[] = {c.emergencyConfirmed, c.warningConfirmed, c.communicationConfirmed};
    const QString names[] = {tr("▲ Аварии"), tr("● Предупреждения"), tr("✕ Нет связи")};
    // The three count arrays and the names are in Kind order, which is what lets k index them
    // directly.
    for (int k = Emergencies; k <= Communication; ++k) {
        parts[k]->setText(countText(names[k], unconfirmed[k], confirmed[k]));
        QString style = QStringLiteral(
            "QPushButton { color: black; padding: 2px 8px; border: 1px solid rgb(160, 160, 160); "
            "border-radius: 3px; ");
        // Unconfirmed alarms win: any unconfirmed count gives the bright colour in bold. Only
        // confirmed ones give the pale colour, and none leaves the button transparent.
        if (unconfirmed[k] > 0)
            style += QLatin1String(unconfirmedStyle[k]) + QStringLiteral("font-weight: bold; ");
        else if (confirmed[k] > 0)
            style += QLatin1String(confirmedStyle[k]);
        else
            style += QStringLiteral("background-color: transparent; ");
        style += QLatin1Char('}');
        // A style sheet set again polishes the button again: only when it changes.
        if (parts[k]->styleSheet() != style)
            parts[k]->setStyleSheet(style);
    }
    parts[Shelved]->setText(tr("Отложены: %1").arg(c.shelved));
    // The shelved button has no colour of its own and mirrors the communication style. The style
    // is compared first, so it is not re-polished on every update.
    if (parts[Shelved]->styleSheet() != parts[Communication]->styleSheet())
        parts[Shelved]->setStyleSheet(parts[Communication]->styleSheet());
    parts[Shelved]->setVisible(c.shelved > 0);
}

QStringList AlarmSummaryWidget::texts() const
{
    QStringList list;
    // Hidden parts are left out, so the shelved part appears only while something is shelved,
    // matching what is on screen.
    for (const QPushButton* part : parts)
        if (!part->isHidden())
            list << part->text();
    return list;
}

QString AlarmSummaryWidget::groupMark(MKPState worst, bool communication)
{
    // The order of the checks sets the precedence: emergency first, then lost communication, then
    // warning, otherwise an empty mark.
    if (worst == Emergency)
        return tr("▲ Авария");
    // Without data the cell's state is unknown: that outweighs a warning.
    if (communication)
        return tr("✕ Нет связи");
    if (worst == Warning)
        return tr("● Предупр.");
    return QString();
}
