#pragma once

// A ring-shaped progress control (markup class "CircleProgress"): the control's rectangle filled
// as an ellipse in the background colour, a pie from 90 degrees sweeping value / (max - min) of
// the full turn in the foreground colour, and an ellipse inset by 10 pixels filled in the inner
// colour (white unless the skin says otherwise).
//
// A ring the skin marks "adjustable" is also a knob: dragging up or right raises the value, down or
// left lowers it, and the wheel steps it by one per notch. From the keyboard, the arrows step it by
// one (up and right raise it) and Page Up / Page Down by a tenth of the range. Like a slider it
// moves itself and then tells (userValueChanged); values set by the program never do. With the
// keyboard focus it draws the theme's focus ring around itself; the ring's disc leaves room for it.

#include <QColor>
#include <QWidget>

namespace nevrix::kit {

class CCircleProgressUI : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(QColor bkcolor MEMBER mBkColor)
    Q_PROPERTY(QColor forecolor MEMBER mForeColor)
    Q_PROPERTY(QColor innercolor MEMBER mInnerColor)
    Q_PROPERTY(bool adjustable MEMBER mAdjustable)
public:
    explicit CCircleProgressUI(QWidget* parent = nullptr);

    int minimum() const { return mMin; }
    int maximum() const { return mMax; }
    int value() const { return mValue; }
    void setMinimum(int v);
    void setMaximum(int v);
    void setValue(int v);

    // The pie's sweep in degrees for the current value; 0 when the range is empty.
    double sweepDegrees() const;
    // Pixels of drag per unit of value: a drag across the ring's diameter covers half the range.
    double pixelsPerStep() const;

signals:
    // The user moved the value: `moving` while a drag goes on, false for a wheel step and at the
    // end of a drag.
    void userValueChanged(int value, bool moving);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Moves the value by `steps` within the range and tells when it moved.
    void stepBy(int steps);

    int mMin = 0;
    int mMax = 100;
    int mValue = 0;
    QColor mBkColor{0x2a, 0x2f, 0x3a};
    QColor mForeColor{0x2d, 0xb3, 0xe6};
    QColor mInnerColor{Qt::white};
    bool mAdjustable = false;
    bool mDragging = false;
    QPointF mPressAt;
    int mPressValue = 0;
    int mWheelDelta = 0; // wheel movement not yet worth a step (high-resolution wheels)
};

} // namespace nevrix::kit
