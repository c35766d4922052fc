#include "mkpwidget.h"
#include "ui_mkpwidget.h"

#include "app/globals.h"
#include "model/mkpgroup.h"
#include "widgets/numbertext.h"

#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>

QImage MKPWidget::batt_grey;
QImage MKPWidget::batt_green;
QImage MKPWidget::batt_yellow;
QImage MKPWidget::batt_red;
QMovie* MKPWidget::batt_yellow_gif = nullptr;
QMovie* MKPWidget::batt_red_gif = nullptr;

namespace {

const char* const enabledSheet = "QToolTip {color: black}";
const char* const disabledSheet =
    "QWidget{background-color: rgb(165, 165, 165)} QToolTip {color: black}";
const QPoint picturePos(5, 0);
const QSize pictureSize(70, 60);

QMovie* startMovie(const QString& file)
{
    auto* movie = new QMovie(file);
    movie->setCacheMode(QMovie::CacheAll);
    movie->start();
    return movie;
}

} // namespace

MKPWidget::MKPWidget(QWidget* parent) : QWidget(parent), ui(new Ui::MKPWidget)
{
    ui->setupUi(this);
    // The values stay as dark when another window has the focus (some styles dim the texts
    // of inactive windows).
    for (QLabel* label : {ui->lb_voltage, ui->lb_temperature}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::Inactive, QPalette::WindowText,
                     pal.color(QPalette::Active, QPalette::WindowText));
        label->setPalette(pal);
    }
    setStyleSheet(QLatin1String(enabledSheet));
    setTemperature(0.0);
    setVoltage(0.0);
    setGroup(nullptr);
    setFixedSize(80, 65);
    setWorkState(workState);
}

MKPWidget::~MKPWidget()
{
    delete ui;
}

void MKPWidget::initGraphics()
{
    if (batt_red_gif)
        return;
    batt_grey.load(QStringLiteral("Batt_gray.png"));
    batt_green.load(QStringLiteral("Batt_green.png"));
    batt_yellow.load(QStringLiteral("Batt_yellow.png"));
    batt_red.load(QStringLiteral("Batt_red.png"));
    batt_yellow_gif = startMovie(QStringLiteral("Batt_yellow_gif.gif"));
    batt_red_gif = startMovie(QStringLiteral("Batt_red_gif.gif"));
}

int MKPWidget::groupId() const
{
    return group ? group->id() : 0;
}

bool MKPWidget::isBlank() const
{
    return hideWithoutGroup && groupId() == 0;
}

QMovie* MKPWidget::currentMovie() const
{
    if (confirmed || groupId() == 0)
        return nullptr;
    if (workState == Warning)
        return batt_yellow_gif;
    if (workState == Emergency)
        return batt_red_gif;
    return nullptr;
}

void MKPWidget::followAnimation()
{
    QMovie* movie = currentMovie();
    if (movie == followedMovie)
        return;
    disconnect(frameConnection);
    followedMovie = movie;
    if (movie)
        frameConnection = connect(movie, &QMovie::frameChanged, this,
                                  [this] { update(QRect(picturePos, pictureSize)); });
}

void MKPWidget::syncLabels()
{
    const bool values = !isBlank();
    if (ui->lb_voltage->isVisibleTo(this) != values) {
        ui->lb_voltage->setVisible(values);
        ui->lb_temperature->setVisible(values);
    }
    if (ui->lb_mb->isVisibleTo(this) != mbModeActive)
        ui->lb_mb->setVisible(mbModeActive);
}

void MKPWidget::setWorkState(MKPState state)
{
    workState = state;
    if (state == Off) {
        ui->lb_temperature->setText(emptyValue(tr("--,- °C")));
        ui->lb_voltage->setText(emptyValue(tr("--,-- B")));
        updateToolTip();
    }
    followAnimation();
    update();
}

void MKPWidget::setVoltage(double v)
{
    voltage = v;
    ui->lb_voltage->setText(cFormat("%4.2f", v) + tr(" B"));
    updateToolTip();
}

void MKPWidget::setTemperature(double t)
{
    temperature = t;
    ui->lb_temperature->setText(cFormat("%3.1f", t) + tr(" °C"));
    updateToolTip();
}

void MKPWidget::setMSD(int v)
{
    msd = v;
    updateToolTip();
}

void MKPWidget::setMKP(int v)
{
    mkp = v;
    updateToolTip();
}

void MKPWidget::setSerialNumOfBatt(int n)
{
    serialNum = n;
    updateToolTip();
}

void MKPWidget::setGroup(MKPGroup* g)
{
    group = g;
    syncLabels();
    followAnimation();
    updateToolTip();
}

void MKPWidget::setSettings(MKPSettings* s)
{
    settings = s;
    updateToolTip();
}

void MKPWidget::enableElement(bool e)
{
    if (e != enabled)
        setStyleSheet(QLatin1String(e ? enabledSheet : disabledSheet));
    enabled = e;
    update();
}

void MKPWidget::hideIfWithoutGroup(bool hide)
{
    hideWithoutGroup = hide;
    syncLabels();
    update();
}

void MKPWidget::setIsConfirmed(bool c)
{
    confirmed = c;
    followAnimation();
    update();
}

void MKPWidget::paintEvent(QPaintEvent* event)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    p.setClipRect(event->rect());

    syncLabels();
    if (isBlank()) {
        p.fillRect(rect(), Qt::transparent);
        return;
    }
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    if (!enabled)
        p.setOpacity(0.4);

    if (groupId() != 0) {
        switch (workState) {
        case Off:
            p.drawImage(picturePos, batt_grey);
            break;
        case Normal:
            p.drawImage(picturePos, batt_green);
            break;
        case Warning:
            if (confirmed || !batt_yellow_gif)
                p.drawImage(picturePos, batt_yellow);
            else
                p.drawPixmap(picturePos, batt_yellow_gif->currentPixmap());
            break;
        case Emergency:
            if (confirmed || !batt_red_gif)
                p.drawImage(picturePos, batt_red);
            else
                p.drawPixmap(picturePos, batt_red_gif->currentPixmap());
            break;
        default:
            break;
        }
    } else {
        p.drawImage(picturePos, workState == Off ? batt_grey : batt_green);
    }

    if (!enabled)
        p.setOpacity(1.0);
}

void MKPWidget::updateToolTip()
{
    if (!settings)
        return;
    const int gid = groupId();
    const bool placeholders = workState == Off || gid == 0;

    const QString groupPart =
        group ? tr("Группа: ") + QString::number(gid) : tr("Группа: Нет группы");
    const QString addressPart =
        tr("МСД:МКП - ") + QString::number(msd) + ':' + QString::number(mkp + 1);
    const QString voltagePart =
        tr("Напр. откл.: ") +
        (placeholders ? emptyValue(tr("--,-- B"))
                      : cFormat("%4.2f", voltage - group->getAverageVoltage()) + tr(" B"));
    const QString temperaturePart =
        tr("Темп. откл.: ") +
        (placeholders ? emptyValue(tr("--,- °C"))
                      : cFormat("%3.1f", temperature - group->getAverageTemperature()) + tr(" °C"));

    QStringList lines;
    if (!mbModeActive) {
        lines << groupPart << addressPart;
    } else if (!group) {
        return;
    } else if (gid == 0) {
        lines << tr("Без группы") << QStringLiteral("-");
    } else if (gid < 0 || gid > 6) {
        lines << groupPart << QStringLiteral("-");
    } else {
        const int address = get_sb_group_value_v(gid);
        const unsigned number = static_cast<unsigned>(serialNum) + 1u;
        lines << groupPart
              << tr("адрес=") + (address < 0 ? QStringLiteral("-") : QString::number(address))
              << tr("№ батареи=") +
                     (number <= 128u ? QString::number(number) : QStringLiteral("-"));
    }
    lines << voltagePart << temperaturePart;
    setToolTip(lines.join(QLatin1Char('\n')));
}
