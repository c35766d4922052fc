/*
 * Implements the battery tile. The setters store a battery's state, rebuild only the cached static
 * text that changed and repaint only the scaled rectangle it occupies. paintEvent blits a shared
 * pixmap chosen from that state and draws the cached texts over it. Pictures are built lazily, per
 * look and phase, in one process-wide table after initGraphics has loaded the source images, then
 * scaled once per tile size. followBlink keeps the tile connected to the shared BlinkClock only
 * while it blinks, retaining and releasing the clock in pairs. The tooltip is built only when Qt
 * asks for it.
 */
#include "mkpwidget.h"

#include "app/globals.h"
#include "model/mkpgroup.h"
#include "widgets/blinkclock.h"
#include "widgets/numbertext.h"

#include <QEvent>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

#include <cstdio>

QImage MKPWidget::batt_grey;
QImage MKPWidget::batt_green;
QImage MKPWidget::batt_yellow;
QImage MKPWidget::batt_red;

namespace {

// The tile's drawing at its base size; a larger or smaller tile scales all of it.
const QSize designSize(80, 65);
// Rectangles in design units, which area() maps onto the current tile. The voltage and temperature
// rectangles also hold the two words of a no-data text.
const QRect pictureRect(5, 0, 70, 60);
const QRect voltageRect(0, 15, 80, 20);
const QRect temperatureRect(0, 35, 80, 20);
const QRect positionRect(10, 5, 60, 10);
const QColor disabledBackground(165, 165, 165);
const QColor positionColour(127, 122, 109);
// Styles of KDE's family (Adwaita, Breeze) keep an animation object for every widget they
// polish unless it carries this property; the tile draws itself and animates nothing.
const char* const noAnimations = "_kde_no_animations";

// Every look a tile can show, shared by all tiles and drawn on first use (most runs never show
// most of them): the steady picture (a confirmed alarm with a white badge), and for an
// unconfirmed alarm the two blink phases with a black one.
enum Look
{
    // Grey to Red are picked as Grey + workState, so their order has to follow MKPState's values
    // from Off to Emergency.
    Grey,
    Green,
    Yellow,
    Red,
    // Chosen ahead of any work state whenever a no-data reason is set.
    NoData,
    // Only an array bound, never a look; PhaseCount plays the same role for phases.
    LookCount
};

enum Phase
{
    Steady,
    BlinkOn,
    BlinkStrong,
    PhaseCount
};

struct Pictures
{
    // The bright frames of the yellow and red animations.
    QImage yellowOn;
    QImage redOn;
    QPixmap drawn[LookCount][PhaseCount];
    // Separates "not drawn yet" from a look that came out null, so a missing image file is not
    // redrawn on every paint.
    bool made[LookCount][PhaseCount] = {};
    // Null pixmap returned by reference when the state matches no look.
    QPixmap none;
};

Pictures& pictures()
{
    // Built on first call and never destroyed before exit, so the references lookPicture hands out
    // into it stay valid for every tile.
    static Pictures p;
    return p;
}

// The first frame of an animation (the picture of its bright phase) and the length of its
// whole cycle.
QImage firstFrame(const QString& file, int* cycleMs)
{
    // If the file is missing, the first read gives a null image, no further frames are read,
    // cycleMs is left as it was and a null image is returned.
    QImageReader reader(file);
    const QImage first = reader.read();
    int total = reader.nextImageDelay();
    // Later frames are read only to sum their delays; for example, two frames of 500 ms give a
    // 1000 ms cycle.
    while (reader.canRead() && !reader.read().isNull())
        total += reader.nextImageDelay();
    if (cycleMs && total > 0)
        *cycleMs = total;
    return first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The picture with its colours multiplied by a tint: the strong phase of a blink, never paler
// than the steady picture.
QImage tinted(const QImage& source, const QColor& tint)
{
    if (source.isNull())
        return source;
    QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // Multiply darkens each pixel by the tint but also fills transparent pixels with it;
    // DestinationIn then applies the source's alpha again, so only the battery's shape keeps
    // colour.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(out.rect(), tint);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, source);
    return out;
}

// Diagonal hatching over the picture: no data, told apart from a plain grey cell without
// relying on colour.
QImage hatched(const QImage& source, const QColor& lines)
{
    if (source.isNull())
        return source;
    QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // SourceAtop puts the lines only where the picture is opaque, so transparent corners stay
    // clear.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.setPen(QPen(lines, 2.0));
    // Starting at minus the height lets the first 45-degree lines reach the lower left corner;
    // lines are 8 pixels apart.
    for (int x = -out.height(); x < out.width(); x += 8)
        p.drawLine(QPointF(x, out.height()), QPointF(x + out.height(), 0));
    return out;
}

// A "!" disc in the top right corner marks an alarm without relying on colour: filled black
// while unconfirmed, so that a still picture tells it from a confirmed one (white).
QPixmap withBadge(const QImage& source, bool confirmed)
{
    if (source.isNull())
        return QPixmap();
    QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in the source image's own pixels, so scaledPicture later scales the badge together
    // with the picture.
    const QRectF disc(out.width() - 14.5, 0.5, 14, 14);
    // The colours swap between the two states: black on white once confirmed, white on black while
    // unconfirmed.
    p.setPen(QPen(confirmed ? Qt::black : Qt::white, 1.5));
    p.setBrush(confirmed ? Qt::white : Qt::black);
    p.drawEllipse(disc);
    p.setPen(confirmed ? Qt::black : Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    p.drawText(disc, Qt::AlignCenter, QStringLiteral("!"));
    return QPixmap::fromImage(out);
}

// The unbadged image of a look in a phase. Grey and Green ignore the phase. BlinkOn prefers the
// animation's bright frame and falls back to the still picture when the GIF did not load.
QImage lookSource(int look, int phase)
{
    const Pictures& pics = pictures();
    switch (look) {
    case Grey:
        return MKPWidget::batt_grey;
    case Green:
        return MKPWidget::batt_green;
    case Yellow:
        if (phase == BlinkStrong)
            return tinted(MKPWidget::batt_yellow, QColor(255, 200, 50));
        return phase == BlinkOn && !pics.yellowOn.isNull() ? pics.yellowOn : MKPWidget::batt_yellow;
    case Red:
        if (phase == BlinkStrong)
            return tinted(MKPWidget::batt_red, QColor(255, 110, 110));
        return phase == BlinkOn && !pics.redOn.isNull() ? pics.redOn : MKPWidget::batt_red;
    case NoData:
        if (phase == BlinkStrong)
            return hatched(tinted(MKPWidget::batt_grey, QColor(205, 205, 205)),
                           QColor(100, 100, 100));
        return hatched(MKPWidget::batt_grey, QColor(120, 120, 120));
    }
    return QImage();
}

const QPixmap& lookPicture(int look, int phase)
{
    Pictures& pics = pictures();
    // A reference into the static table, so it outlives this call.
    QPixmap& picture = pics.drawn[look][phase];
    if (!pics.made[look][phase]) {
        // Marked before drawing, so a null result is kept as it is.
        pics.made[look][phase] = true;
        const bool alarm = look == Yellow || look == Red || look == NoData;
        const QImage source = lookSource(look, phase);
        // Both blink phases carry the black unconfirmed badge. A steady alarm look carries the
        // white one, and steady Grey and Green carry none.
        if (phase != Steady)
            picture = withBadge(source, false);
        else
            picture = alarm ? withBadge(source, true) : QPixmap::fromImage(source);
    }
    return picture;
}

// All tiles share one size, so each picture is scaled once per size and then only blitted.
const QPixmap& scaledPicture(const QPixmap& source, const QSize& size)
{
    // A null picture, or one already at the target size, is returned as it is, with no cache
    // entry.
    if (source.isNull() || source.size() == size)
        return source;
    static QHash<QPair<qint64, quint64>, QPixmap> cache;
    // The key is the pixmap's cache key plus width and height packed into 64 bits; for example, 70
    // x 60 gives (70 << 32) | 60.
    const QPair<qint64, quint64> key(source.cacheKey(),
                                     quint64(quint32(size.width())) << 32 | quint32(size.height()));
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Past 256 entries everything is dropped, and pictures at the current size are scaled again on
    // their next use.
    if (cache.size() > 256) // sizes left behind by earlier window sizes
        cache.clear();
    // IgnoreAspectRatio is enough because area() scales both axes by the same factor.
    return *cache.insert(key, source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Scales whichever unit the font was set in: its point size when positive, otherwise its pixel
// size, never below 1 pixel. For example, 10 pt at scale 1.5 gives 15 pt.
QFont scaledFont(const QFont& base, qreal scale)
{
    QFont f = base;
    if (base.pointSizeF() > 0)
        f.setPointSizeF(base.pointSizeF() * scale);
    else
        f.setPixelSize(qMax(1, qRound(base.pixelSize() * scale)));
    return f;
}

// Lays the text out once for the font, so every paint reuses the layout; PlainText keeps any
// tag-like text literal.
void prepare(QStaticText& line, const QString& text, const QFont& font)
{
    line.setText(text);
    line.setTextFormat(Qt::PlainText);
    line.prepare(QTransform(), font);
}

// Centred as a label centres its text.
QPointF centred(const QRect& r, const QStaticText& line)
{
    const QSizeF s = line.size();
    return QPointF(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2);
}

void drawCentred(QPainter& p, const QRect& r, const QStaticText& line, const QFont& font,
                 const QColor& colour)
{
    // This is how a one-word no-data reason leaves the second line empty.
    if (line.text().isEmpty())
        return;
    p.setFont(font);
    p.setPen(colour);
    p.drawStaticText(centred(r, line), line);
}

} // namespace

MKPWidget::MKPWidget(QWidget* parent) : QWidget(parent)
{
    // The labels keep the texts for anyone who reads them by name; the tile draws them itself,
    // so a blink repaints no child widget and lays out no text. They carry no style sheet,
    // palette or font of their own: 128 tiles would hold their polish for nothing.
    auto textHolder = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setProperty(noAnimations, true);
        label->hide();
        return label;
    };
    voltageLabel = textHolder("lb_voltage", QString());
    temperatureLabel = textHolder("lb_temperature", QString());
    positionLabel = textHolder("lb_mb", QStringLiteral("-/-"));
    // paintEvent fills its whole dirty rectangle itself, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setProperty(noAnimations, true);
    // Fonts at scale 1.0; resizeEvent rescales them when the scale changes.
    voltageFont = baseVoltageFont();
    temperatureFont = font();
    positionFont = font();
    // Prepared here because setPositionText returns early for the same "-/-" text.
    prepare(positionLine, positionLabel->text(), positionFont);
    // Fills both value texts and prepares their static lines.
    setTemperature(0.0);
    setVoltage(0.0);
    setFixedSize(designSize);
    // The tile starts Off, so it shows the same placeholders as setWorkState(Off); the zeros stay
    // stored in voltage and temperature.
    setValueTexts(emptyValue(tr("--,-- B")), emptyValue(tr("--,- °C")));
}

MKPWidget::~MKPWidget()
{
    // Matches the retain in followBlink, so the clock's count of blinking tiles stays right.
    if (followsBlink)
        BlinkClock::instance()->release();
}

void MKPWidget::initGraphics()
{
    // Later calls do nothing, even when a file failed to load.
    static bool done = false;
    if (done)
        return;
    done = true;
    Pictures& pics = pictures();
    // Relative names are resolved against the working directory. A missing file leaves the image
    // null, and every look built from it comes out null, which paintEvent then skips.
    batt_grey.load(QStringLiteral("Batt_gray.png"));
    batt_green.load(QStringLiteral("Batt_green.png"));
    batt_yellow.load(QStringLiteral("Batt_yellow.png"));
    batt_red.load(QStringLiteral("Batt_red.png"));
    int cycle = 0;
    pics.yellowOn = firstFrame(QStringLiteral("Batt_yellow_gif.gif"), nullptr);
    // Only the red animation sets the blink rate, and half of its cycle is one phase; for example,
    // a 1000 ms GIF gives 500 ms phases.
    pics.redOn = firstFrame(QStringLiteral("Batt_red_gif.gif"), &cycle);
    if (cycle > 0)
        BlinkClock::instance()->setHalfPeriod(cycle / 2);

    // Tooltips in black on every style's tooltip background, for all windows at once.
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tip);
}

QFont MKPWidget::baseVoltageFont() const
{
    QFont f = font();
    f.setPointSize(10);
    f.setBold(true);
    return f;
}

int MKPWidget::groupId() const
{
    // A missing group and a group whose id is 0 are treated alike.
    return group ? group->id() : 0;
}

bool MKPWidget::isBlank() const
{
    // A blank tile paints only its background and, in the Modbus mode, the position text.
    return hideWithoutGroup && groupId() == 0;
}

bool MKPWidget::isBlinking() const
{
    // A cell outside every group raises no alarm, not even for lost data.
    if (confirmed || groupId() == 0)
        return false;
    // For example, an unconfirmed Warning in group 2 blinks; confirming it, or taking it out of
    // every group, stops the blink.
    return !noData.isEmpty() || workState == Warning || workState == Emergency;
}

const QPixmap& MKPWidget::currentPicture() const
{
    // -1 means no look fits, for example a state outside Off..Emergency in a group.
    int look = -1;
    if (!noData.isEmpty())
        look = NoData;
    else if (groupId() == 0)
        look = workState == Off ? Grey : Green;
    else if (workState >= Off && workState <= Emergency)
        look = Grey + workState;
    if (look < 0)
        return pictures().none;
    if (!isBlinking())
        return lookPicture(look, Steady);
    // Every blinking tile reads the same clock phase, so all of them blink in step.
    return lookPicture(look, BlinkClock::instance()->strongPhase() ? BlinkStrong : BlinkOn);
}

void MKPWidget::followBlink()
{
    const bool blink = isBlinking();
    // Acts only when the blink state changes, so each retain is matched by exactly one release.
    if (blink == followsBlink)
        return;
    followsBlink = blink;
    BlinkClock* clock = BlinkClock::instance();
    if (blink) {
        blinkConnection =
            connect(clock, &BlinkClock::phaseChanged, this, [this] { update(area(pictureRect)); });
        clock->retain();
    } else {
        disconnect(blinkConnection);
        clock->release();
    }
}

void MKPWidget::showBattery(const Battery& b, BatteryChange change)
{
    // Each kind of change reads just its own field. All reads every field and is the only kind
    // that sets MSD and MKP.
    const bool all = change == BatteryChange::All;
    if (all) {
        setMSD(b.getMSD());
        setMKP(b.getMKP());
    }
    if (all || change == BatteryChange::Group)
        setGroup(b.getGroup());
    if (all || change == BatteryChange::Settings)
        setSettings(b.getSettings());
    if (all || change == BatteryChange::Temperature)
        setTemperature(b.getTemperature());
    if (all || change == BatteryChange::Voltage)
        setVoltage(b.getVolt());
    if (all || change == BatteryChange::State)
        setWorkState(b.getState());
    if (all || change == BatteryChange::Confirmation)
        setIsConfirmed(b.getIsConfirmed());
    if (all || change == BatteryChange::DataLoss)
        setNoData(noDataText(b.dataLoss()));
}

void MKPWidget::setValueTexts(const QString& volt, const QString& temp)
{
    // An unchanged text neither lays out its line again nor repaints.
    if (volt != voltageLabel->text()) {
        voltageLabel->setText(volt);
        prepare(voltageLine, volt, voltageFont);
        update(area(voltageRect));
    }
    if (temp != temperatureLabel->text()) {
        temperatureLabel->setText(temp);
        prepare(temperatureLine, temp, temperatureFont);
        update(area(temperatureRect));
    }
}

QString MKPWidget::voltageText() const
{
    return voltageLabel->text();
}

QString MKPWidget::temperatureText() const
{
    return temperatureLabel->text();
}

QString MKPWidget::positionText() const
{
    return positionLabel->text();
}

void MKPWidget::setWorkState(MKPState state)
{
    // Off resets both texts to placeholders even when the state was already Off; a later value
    // replaces its own placeholder.
    if (state == Off)
        setValueTexts(emptyValue(tr("--,-- B")), emptyValue(tr("--,- °C")));
    if (state == workState)
        return;
    workState = state;
    // A new state can start or stop a blink, so the clock connection is updated before the
    // repaint.
    followBlink();
    update(area(pictureRect));
}

void MKPWidget::setVoltage(double v)
{
    voltage = v;
    // Only the voltage text changes: the temperature text is passed back as it is, so
    // setValueTexts skips it. For example, 12.5 gives "12.50" with the process's decimal
    // separator.
    setValueTexts(cFormat("%4.2f", v) + tr(" B"), temperatureLabel->text());
}

void MKPWidget::setTemperature(double t)
{
    temperature = t;
    // Mirrors setVoltage, with one decimal; for example, 25 gives "25.0".
    setValueTexts(voltageLabel->text(), cFormat("%3.1f", t) + tr(" °C"));
}

// Identity and settings feed only the tooltip, which is built when it is shown.
void MKPWidget::setMSD(int v)
{
    msd = v;
}

void MKPWidget::setMKP(int v)
{
    mkp = v;
}

void MKPWidget::setSerialNumOfBatt(int n)
{
    serialNum = n;
}

void MKPWidget::setSettings(MKPSettings* s)
{
    settings = s;
}

void MKPWidget::setGroup(MKPGroup* g)
{
    // Setting the same group again does nothing. A new group can change the look, the blink and
    // whether the tile is blank, so the whole tile repaints.
    if (g == group)
        return;
    group = g;
    followBlink();
    update();
}

void MKPWidget::enableElement(bool e)
{
    if (e == enabled)
        return;
    enabled = e;
    // The whole tile repaints, because the background colour and the picture's opacity both
    // change.
    update();
}

void MKPWidget::hideIfWithoutGroup(bool hide)
{
    if (hide == hideWithoutGroup)
        return;
    hideWithoutGroup = hide;
    // Whether the tile is blank changes, so the whole tile repaints.
    update();
}

void MKPWidget::setIsConfirmed(bool c)
{
    if (c == confirmed)
        return;
    confirmed = c;
    followBlink();
    update(area(pictureRect));
}

void MKPWidget::setPositionText(const QString& text)
{
    if (text == positionLabel->text())
        return;
    positionLabel->setText(text);
    prepare(positionLine, text, positionFont);
    update(area(positionRect));
}

void MKPWidget::setNoData(const QString& reason)
{
    if (reason == noData)
        return;
    noData = reason;
    // Two words on two lines, in the places of the two values.
    const int space = reason.indexOf(QLatin1Char(' '));
    // Both words use the voltage font, and resizeEvent prepares them again with it.
    prepare(noDataLines[0], space < 0 ? reason : reason.left(space), voltageFont);
    prepare(noDataLines[1], space < 0 ? QString() : reason.mid(space + 1), voltageFont);
    followBlink();
    // The whole tile repaints, since the picture and both value rectangles change.
    update();
}

QString MKPWidget::noDataText(DataLoss why)
{
    // None, and any value not listed, gives an empty text, which setNoData takes as data present
    // again.
    switch (why) {
    case DataLoss::NoLink:
        return tr("НЕТ СВЯЗИ");
    case DataLoss::NoSensor:
        return tr("НЕТ ДАТЧИКА");
    case DataLoss::None:
        break;
    }
    return QString();
}

bool MKPWidget::event(QEvent* e)
{
    // Built just before Qt shows the tooltip, so no setter has to build it.
    if (e->type() == QEvent::ToolTip)
        updateToolTip();
    return QWidget::event(e);
}

QRect MKPWidget::area(const QRect& base) const
{
    // For example, at scale 1.5 with origin (0, 0), pictureRect (5, 0, 70, 60) maps to (8, 0, 105,
    // 90).
    return QRect(origin.x() + qRound(base.x() * scale), origin.y() + qRound(base.y() * scale),
                 qRound(base.width() * scale), qRound(base.height() * scale));
}

void MKPWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The smaller ratio wins so the whole design fits. For example, 160 x 65 gives scale 1.0 and
    // origin (40, 0), which centres the drawing sideways.
    const qreal s =
        qMin(width() / qreal(designSize.width()), height() / qreal(designSize.height()));
    origin = QPoint((width() - qRound(designSize.width() * s)) / 2,
                    (height() - qRound(designSize.height() * s)) / 2);
    // The origin follows every resize, but fonts and text layouts are redone only when the scale
    // changes.
    if (qFuzzyCompare(s, scale))
        return;
    scale = s;
    voltageFont = scaledFont(baseVoltageFont(), scale);
    temperatureFont = scaledFont(font(), scale);
    positionFont = scaledFont(font(), scale);
    prepare(voltageLine, voltageLabel->text(), voltageFont);
    prepare(temperatureLine, temperatureLabel->text(), temperatureFont);
    prepare(positionLine, positionLabel->text(), positionFont);
    // Prepared again from their own texts, because noData holds the unsplit reason.
    prepare(noDataLines[0], noDataLines[0].text(), voltageFont);
    prepare(noDataLines[1], noDataLines[1].text(), voltageFont);
}

void MKPWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Every dirty pixel is filled first, as WA_OpaquePaintEvent requires.
    p.fillRect(event->rect(), enabled ? palette().color(QPalette::Window) : disabledBackground);

    if (!isBlank()) {
        const QRect picRect = area(pictureRect);
        const QPixmap& picture = scaledPicture(currentPicture(), picRect.size());
        // The blit is skipped when only text rectangles are dirty, such as after a voltage change.
        if (!picture.isNull() && event->rect().intersects(picRect)) {
            if (!enabled)
                p.setOpacity(0.4);
            p.drawPixmap(picRect.topLeft(), picture);
            p.setOpacity(1.0);
        }
        // Uses the Active group's colour, so the text looks the same whatever the window's focus.
        const QColor text = palette().color(QPalette::Active, QPalette::WindowText);
        if (!noData.isEmpty()) {
            drawCentred(p, area(voltageRect), noDataLines[0], voltageFont, text);
            drawCentred(p, area(temperatureRect), noDataLines[1], voltageFont, text);
        } else {
            drawCentred(p, area(voltageRect), voltageLine, voltageFont, text);
            drawCentred(p, area(temperatureRect), temperatureLine, temperatureFont, text);
        }
    }
    if (mbModeActive)
        drawCentred(p, area(positionRect), positionLine, positionFont, positionColour);
}

void MKPWidget::updateToolTip()
{
    // Without settings no tooltip is set, and any earlier one stays.
    if (!settings)
        return;
    const int gid = groupId();
    // A gid of 0 also covers a missing group, so group is dereferenced below only when it is set.
    const bool placeholders = workState == Off || gid == 0 || !noData.isEmpty();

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

    // The cell's name as the journal and the alarm list give it, "53 (3/11)".
    const bool placed = gid >= 1 && gid <= 6 && serialNum >= 0 && serialNum < 128;
    QStringList lines{tr("Батарея ") +
                      cellName(msd * 8 + mkp + 1, gid, placed ? serialNum + 1 : 0)};
    // In the Modbus mode, a cell with no group object gets no new tooltip at all.
    if (!mbModeActive) {
        lines << groupPart << addressPart;
    } else if (!group) {
        return;
    } else if (gid == 0) {
        lines << tr("Без группы") << QStringLiteral("-");
    } else if (gid < 0 || gid > 6) {
        lines << groupPart << QStringLiteral("-");
    } else {
        // A negative address shows "-".
        const int address = get_sb_group_value_v(gid);
        const unsigned number = static_cast<unsigned>(serialNum) + 1u;
        // For example, serialNum 127 shows 128; numbers above 128 show "-".
        lines << groupPart
              << tr("адрес=") + (address < 0 ? QStringLiteral("-") : QString::number(address))
              << tr("№ батареи=") +
                     (number <= 128u ? QString::number(number) : QStringLiteral("-"));
    }
    lines << voltagePart << temperaturePart;
    // One plain text with one item per line.
    setToolTip(lines.join(QLatin1Char('\n')));
}
