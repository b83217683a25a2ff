#pragma once

// A ring-shaped progress control (markup class "CircleProgress"): the control's rectangle filled
// as an ellipse in the background colour, a pie from 90 degrees sweeping value / (max - min) of
// the full turn in the foreground colour, and an ellipse inset by 10 pixels filled in the inner
// colour (white unless the skin says otherwise).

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mMin = 0;
    int mMax = 100;
    int mValue = 0;
    QColor mBkColor{0x2a, 0x2f, 0x3a};
    QColor mForeColor{0x2d, 0xb3, 0xe6};
    QColor mInnerColor{Qt::white};
};

} // namespace nevrix::kit
