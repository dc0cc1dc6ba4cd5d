/*
 * Paints a widget's outline from a stored colour and line style, which SetPen changes before it
 * asks for a repaint.
 */
#include "ui/ShapeFrame.h"

#include <QPainter>

namespace tarvo {

void ShapeFrame::paintEvent(QPaintEvent* /*event*/) {
    static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                               Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen,
                                               Qt::SolidLine};
    const Qt::PenStyle penStyle = (style_ >= 0 && style_ <= 6) ? kStyles[style_] : Qt::SolidLine;
    if (penStyle == Qt::NoPen)
        return;
    QPainter painter(this);
    painter.setPen(QPen(colour_, 1, penStyle));
    // Qt draws a one-pixel outline one pixel past the rectangle at the right and bottom, so a
    // 100x50 widget passes 99x49 to keep those edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tarvo
