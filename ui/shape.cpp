#include "ui/shape.h"

#include <algorithm>

#include <QPainter>

TShape::TShape(QWidget* parent, const QColor& color, int penWidth, bool drawn)
    : QWidget(parent)
    , FColor(color)
    , FPenWidth(penWidth)
    , FDrawn(drawn)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TShape::SetDrawn(bool drawn)
{
    if (drawn == FDrawn) {
        return;
    }
    FDrawn = drawn;
    // What lies under the bands shows through when the outline is off. Only
    // an outline that is on screen is repainted now: Qt's painting of a
    // widget marked for repainting looks at every sibling above each of its
    // ancestors (a thousand panels in the scroll box), even where nothing
    // of it shows. One out of sight is drawn as it is when it comes into
    // view.
    if (OnScreen()) {
        update(Outline());
    }
}

bool TShape::OnScreen() const
{
    if (!isVisible()) {
        return false;
    }
    // The widget's rectangle clipped by each ancestor's, up to the window.
    QRect r = rect();
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        r.translate(w->pos());
        r &= w->parentWidget()->rect();
        if (r.isEmpty()) {
            return false;
        }
    }
    return true;
}

QRegion TShape::Outline() const
{
    const QRect r = rect();
    // The outline lies wholly inside the widget: four bands of the pen's width.
    const int w = std::min({FPenWidth, r.width(), r.height()});
    QRegion outline(QRect(r.left(), r.top(), r.width(), w));
    outline += QRect(r.left(), r.bottom() - w + 1, r.width(), w);
    outline += QRect(r.left(), r.top(), w, r.height());
    outline += QRect(r.right() - w + 1, r.top(), w, r.height());
    return outline;
}

void TShape::paintEvent(QPaintEvent*)
{
    if (!FDrawn) {
        return;
    }
    QPainter painter(this);
    const QRect r = rect();
    const int w = std::min({FPenWidth, r.width(), r.height()});
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), FColor);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), FColor);
    painter.fillRect(QRect(r.left(), r.top(), w, r.height()), FColor);
    painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), FColor);
}
