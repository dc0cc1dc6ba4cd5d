#pragma once

#include <QColor>
#include <QFrame>

namespace tarvo {

// A frame drawn with one pen, like a designer shape: line styles 0 solid, 1 dashes, 2 dots,
// 3 dash-dot, 4 dash-dot-dot, 5 no line, 6 solid drawn inside the frame.
class ShapeFrame : public QFrame {
  public:
    explicit ShapeFrame(QWidget* parent = nullptr) : QFrame(parent) {}

    void SetPen(QColor colour, int style) {
        colour_ = colour;
        style_ = style;
        update();
    }
    QColor PenColour() const { return colour_; }
    int PenStyle() const { return style_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_{192, 192, 192};
    int style_ = 6;
};

}  // namespace tarvo
