#pragma once

#include <QColor>
#include <QRegion>
#include <QWidget>

class QPaintEvent;

// A rectangle outline drawn inside the widget's area with a pen of the given
// colour and width; transparent inside and to the mouse. It can be switched
// off and on without being hidden: the widget stays, only the outline is
// drawn or not, and a switch repaints the outline's bands alone (no show or
// hide, whose enter and leave handling asks the display server where the
// mouse is).
class TShape : public QWidget {
    Q_OBJECT

public:
    TShape(QWidget* parent, const QColor& color, int penWidth, bool drawn = true);

    QColor PenColor() const { return FColor; }
    int PenWidth() const { return FPenWidth; }
    // Whether the outline is drawn.
    bool Drawn() const { return FDrawn; }
    void SetDrawn(bool drawn);
    // The four bands of the outline, in the widget's coordinates.
    QRegion Outline() const;
    // True when some of the widget lies inside the window (not scrolled
    // out of the scroll box, not hidden).
    bool OnScreen() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FColor;
    int FPenWidth;
    bool FDrawn;
};
