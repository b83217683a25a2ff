#include "ui/kit/CCircleProgressUI.h"

#include <QPainter>

namespace nevrix::kit {

CCircleProgressUI::CCircleProgressUI(QWidget* parent) : QWidget(parent) {}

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

double CCircleProgressUI::sweepDegrees() const {
    if (mMax == mMin) {
        return 0.0;
    }
    return static_cast<double>(mValue) / static_cast<double>(mMax - mMin) * 360.0;
}

void CCircleProgressUI::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box = rect();
    painter.setBrush(mBkColor);
    painter.drawEllipse(box);
    painter.setBrush(mForeColor);
    // The ring starts at 90 degrees counted clockwise from three o'clock (the bottom) and fills
    // clockwise; Qt counts counter-clockwise in sixteenths of a degree.
    painter.drawPie(box, -90 * 16, -static_cast<int>(sweepDegrees() * 16.0));
    painter.setBrush(mInnerColor);
    painter.drawEllipse(box.adjusted(10, 10, -10, -10));
}

} // namespace nevrix::kit
