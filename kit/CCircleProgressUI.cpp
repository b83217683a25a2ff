/*
 * A ring-shaped value display that doubles as a knob. The setters store a value and repaint, and
 * sweepDegrees turns the value into the painted angle. The mouse, wheel and key handlers all clamp
 * into the span between the smaller and larger bound before emitting userValueChanged. A drag
 * keeps the value and point saved at the press, so each move recomputes from that start rather
 * than adding increments.
 */
#include "kit/CCircleProgressUI.h"

#include "kit/ThemeColors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace nevrix::kit {

CCircleProgressUI::CCircleProgressUI(QWidget* parent) : QWidget(parent) {}

// The setters neither clamp nor order the bounds, so the minimum may exceed the maximum; the input
// handlers clamp between the smaller and larger of the two.
void CCircleProgressUI::setMinimum(int v) {
    mMin = v;
    update();
}

void CCircleProgressUI::setMaximum(int v) {
    mMax = v;
    update();
}

void CCircleProgressUI::setValue(int v) {
    mValue = v;
    update();
}

// Divides the value by the range width: with 0..100 and value 25 the sweep is 25 / 100 * 360 = 90
// degrees.
double CCircleProgressUI::sweepDegrees() const {
    if (mMax == mMin) {
        return 0.0;
    }
    return static_cast<double>(mValue) / static_cast<double>(mMax - mMin) * 360.0;
}

double CCircleProgressUI::pixelsPerStep() const {
    const int range = std::abs(mMax - mMin);
    if (range == 0) {
        return 1.0;
    }
    return std::max(1.0, 2.0 * std::min(width(), height()) / range);
}

void CCircleProgressUI::mousePressEvent(QMouseEvent* event) {
    if (!mAdjustable || !isEnabled() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mDragging = true;
    mPressAt = event->position();
    mPressValue = mValue;
    event->accept();
}

void CCircleProgressUI::mouseMoveEvent(QMouseEvent* event) {
    if (!mDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF moved = event->position() - mPressAt;
    // Screen y grows downwards, so up is -y.
    const int steps = static_cast<int>(std::trunc((moved.x() - moved.y()) / pixelsPerStep()));
    const int next = std::clamp(mPressValue + steps, std::min(mMin, mMax), std::max(mMin, mMax));
    if (next != mValue) {
        setValue(next);
        // Sent with moving true only when the value changed; the release always sends the final
        // value with false, even after a drag that changed nothing.
        emit userValueChanged(mValue, true);
    }
    event->accept();
}

void CCircleProgressUI::mouseReleaseEvent(QMouseEvent* event) {
    if (!mDragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mDragging = false;
    emit userValueChanged(mValue, false);
    event->accept();
}

void CCircleProgressUI::wheelEvent(QWheelEvent* event) {
    if (!mAdjustable || !isEnabled()) {
        QWidget::wheelEvent(event);
        return;
    }
    // One notch is 120 units of angle; smaller deltas add up until they make one.
    mWheelDelta += event->angleDelta().y();
    // Integer division truncates toward zero, so two deltas of -60 make one step down and a
    // leftover keeps its sign.
    const int steps = mWheelDelta / 120;
    mWheelDelta -= steps * 120;
    stepBy(steps);
    event->accept();
}

void CCircleProgressUI::stepBy(int steps) {
    const int next = std::clamp(mValue + steps, std::min(mMin, mMax), std::max(mMin, mMax));
    if (next != mValue) {
        setValue(next);
        emit userValueChanged(mValue, false);
    }
}

void CCircleProgressUI::keyPressEvent(QKeyEvent* event) {
    if (!mAdjustable || !isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A tenth of the range and never less than one: a range of 5 gives page steps of 1.
    const int page = std::max(1, std::abs(mMax - mMin) / 10);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        stepBy(1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        stepBy(-1);
        break;
    case Qt::Key_PageUp:
        stepBy(page);
        break;
    case Qt::Key_PageDown:
        stepBy(-page);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Repaints so that the focus ring appears or disappears with the focus.
void CCircleProgressUI::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void CCircleProgressUI::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void CCircleProgressUI::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A ring's width of room all round, so that the focus ring stands apart from the disc.
    const qreal room = kFocusRingWidth + 1;
    const QRectF box = QRectF(rect()).adjusted(room, room, -room, -room);
    painter.setBrush(mBkColor);
    painter.drawEllipse(box);
    painter.setBrush(mForeColor);
    // The ring starts at 90 degrees counted clockwise from three o'clock (the bottom) and fills
    // clockwise; Qt counts counter-clockwise in sixteenths of a degree.
    painter.drawPie(box, -90 * 16, -static_cast<int>(sweepDegrees() * 16.0));
    painter.setBrush(mInnerColor);
    // The inner disc is inset a fixed 10 pixels from the ring box, which leaves a 10-pixel band
    // where the pie shows.
    painter.drawEllipse(box.adjusted(10, 10, -10, -10));
    if (hasFocus()) {
        paintFocusRing(painter, rect(), -1);
    }
}

} // namespace nevrix::kit
