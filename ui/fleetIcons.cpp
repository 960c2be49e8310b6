#include "ui/fleetIcons.h"

#include <array>
#include <cstddef>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Every state's colour, in TFleetCategory order.
const std::array<QColor, kFleetCategoryCount>& Colors()
{
    static const std::array<QColor, kFleetCategoryCount> colors = {
        QColor(0xf0, 0xa0, 0x30), // outdated: orange
        QColor(0x4c, 0xc8, 0x6a), // current: green
        QColor(0x5c, 0xb8, 0xff), // newer: light blue
        QColor(0x9a, 0xa0, 0xa8), // no firmware: grey
        QColor(0x36, 0xc5, 0xd6), // uploading: cyan
        QColor(0x2f, 0xc0, 0x4c), // verified: green
        QColor(0xff, 0xb3, 0x00), // mismatch: amber
        QColor(0xa8, 0xb0, 0xff), // not seen: lavender
        QColor(0xff, 0x7a, 0x45), // timed out: orange red
        QColor(0xff, 0x5c, 0x5c), // refused: red
        QColor(0xb8, 0xbd, 0xc4), // cancelled: light grey
        QColor(0xff, 0x5c, 0x5c), // failed: red
    };
    return colors;
}

QPen Pen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Draws the state on a 16 x 16 grid (the painter is scaled to the pixmap).
void Draw(QPainter& p, TFleetCategory category, int eighths)
{
    const QColor color = FleetColor(category);
    const QColor dark(0x16, 0x18, 0x1b);
    const QColor white(Qt::white);
    const QRectF disc(1.0, 1.0, 14.0, 14.0);
    const auto filledDisc = [&] {
        p.setPen(Pen(color.darker(160), 1.0));
        p.setBrush(color);
        p.drawEllipse(disc);
    };
    switch (category) {
    case TFleetCategory::Outdated: // an arrow up on an orange disc
        filledDisc();
        p.setPen(Pen(white, 2.0));
        p.drawLine(QPointF(8, 12), QPointF(8, 4.5));
        p.drawPolyline(QPolygonF({QPointF(4.8, 7.5), QPointF(8, 4.3), QPointF(11.2, 7.5)}));
        break;
    case TFleetCategory::Current: // a green ring with a dot
        p.setPen(Pen(color, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
        break;
    case TFleetCategory::Newer: // a plus on a blue disc
        filledDisc();
        p.setPen(Pen(white, 2.0));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
    case TFleetCategory::NoFirmware: // a grey ring struck through
        p.setPen(Pen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        break;
    case TFleetCategory::Uploading: { // a cyan ring filling up
        p.setPen(Pen(color, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        const int filled = eighths < 0 ? 0 : (eighths > 8 ? 8 : eighths);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        if (filled == 8) {
            p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        } else if (filled > 0) {
            p.drawPie(QRectF(3.5, 3.5, 9, 9), 90 * 16, -filled * 45 * 16);
        }
        break;
    }
    case TFleetCategory::Verified: // a tick on a green disc
        filledDisc();
        p.setPen(Pen(white, 2.0));
        p.drawPolyline(QPolygonF({QPointF(4.3, 8.3), QPointF(7, 11), QPointF(11.8, 5.3)}));
        break;
    case TFleetCategory::Mismatch: { // an exclamation mark on an amber triangle
        p.setPen(Pen(QColor(0xb0, 0x10, 0x10), 1.2));
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15.2, 14.6), QPointF(0.8, 14.6)}));
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawRect(QRectF(7.1, 5, 1.8, 5.3));
        p.drawRect(QRectF(7.1, 11.5, 1.8, 1.8));
        break;
    }
    case TFleetCategory::NotSeen: { // a question mark on a lavender disc
        filledDisc();
        p.setPen(Pen(dark, 1.8));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(5.6, 6.2);
        path.cubicTo(5.6, 3.2, 10.6, 3.2, 10.6, 6.0);
        path.cubicTo(10.6, 7.8, 8.0, 7.9, 8.0, 9.6);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawEllipse(QRectF(7.0, 11.0, 2.0, 2.0));
        break;
    }
    case TFleetCategory::TimedOut: // a clock
        p.setPen(Pen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.9, 1.9, 12.2, 12.2));
        p.drawLine(QPointF(8, 8), QPointF(8, 4.2));
        p.drawLine(QPointF(8, 8), QPointF(11, 9.6));
        break;
    case TFleetCategory::Refused: // a bar on a red disc (no entry)
        filledDisc();
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawRect(QRectF(3.8, 6.8, 8.4, 2.4));
        break;
    case TFleetCategory::Cancelled: // a square on a grey disc (stop)
        filledDisc();
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawRect(QRectF(5.3, 5.3, 5.4, 5.4));
        break;
    case TFleetCategory::Failed: // a cross on a red disc
        filledDisc();
        p.setPen(Pen(white, 2.0));
        p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
        p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
        break;
    }
}

QPixmap Picture(TFleetCategory category, int eighths, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    Draw(p, category, eighths);
    return pixmap;
}

QIcon MakeIcon(TFleetCategory category, int eighths)
{
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        icon.addPixmap(Picture(category, eighths, size));
    }
    return icon;
}

} // namespace

QColor FleetColor(TFleetCategory category)
{
    return Colors()[static_cast<std::size_t>(category)];
}

QIcon FleetIcon(TFleetCategory category, int eighths)
{
    return MakeIcon(category, category == TFleetCategory::Uploading ? eighths : 8);
}

QIcon TFleetIconCache::Icon(TFleetCategory category, int eighths)
{
    if (category == TFleetCategory::Uploading) {
        const std::size_t step = eighths < 0 ? 0 : (eighths > 8 ? 8 : static_cast<std::size_t>(eighths));
        if (FUploading[step].isNull()) {
            FUploading[step] = MakeIcon(category, static_cast<int>(step));
        }
        return FUploading[step];
    }
    QIcon& icon = FIcons[static_cast<std::size_t>(category)];
    if (icon.isNull()) {
        icon = MakeIcon(category, 8);
    }
    return icon;
}

bool IsFleetFailure(TFleetCategory category)
{
    switch (category) {
    case TFleetCategory::Mismatch:
    case TFleetCategory::NotSeen:
    case TFleetCategory::TimedOut:
    case TFleetCategory::Refused:
    case TFleetCategory::Cancelled:
    case TFleetCategory::Failed:
        return true;
    default:
        return false;
    }
}
