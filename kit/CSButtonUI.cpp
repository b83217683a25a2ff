/*
 * A skinned push button with a selected state. Unselected, it paints through the style, changing
 * only the text colour when the mouse is over it and a hot colour is set. Selected, it paints
 * itself in layers: rounded background, state image, strip cell, fore image, text and focus ring.
 * setSelected re-polishes so that style-sheet rules on the selected property apply.
 */
#include "kit/CSButtonUI.h"

#include "kit/Skin.h"
#include "kit/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace nevrix::kit {

namespace {
// Loads a picture from a member of the current skin; an empty path gives a null pixmap, which the
// painter skips.
QPixmap skinPixmap(const QString& path) {
    QPixmap pixmap;
    if (!path.isEmpty()) {
        pixmap.loadFromData(skinMember(path));
    }
    return pixmap;
}
} // namespace

CSButtonUI::CSButtonUI(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
}

void CSButtonUI::setSelected(bool selected) {
    if (mSelected == selected) {
        return;
    }
    mSelected = selected;
    // The style sheet may style [selected="true"]; it must be evaluated again.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

// Pushed wins over hot, and each falls back to the plain selected image when its own path is
// empty.
QString CSButtonUI::stateImage() const {
    if (isDown() && !mSelectedPushedImage.isEmpty()) {
        return mSelectedPushedImage;
    }
    if (underMouse() && !mSelectedHotImage.isEmpty()) {
        return mSelectedHotImage;
    }
    return mSelectedImage;
}

void CSButtonUI::paintEvent(QPaintEvent* event) {
    const bool hot = underMouse() && isEnabled();
    if (!mSelected) {
        if (!hot || !mHotTextColor.isValid()) {
            QPushButton::paintEvent(event);
            return;
        }
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.palette.setColor(QPalette::ButtonText, mHotTextColor);
        p.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (mSelectedBkColor.isValid()) {
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        painter.fillPath(path, mSelectedBkColor);
    }
    if (const QPixmap image = skinPixmap(stateImage()); !image.isNull()) {
        painter.drawPixmap(rect(), image);
    }
    if (!mSelectedStateImage.isEmpty() && mSelectedStateCount > 0) {
        // A strip of state pictures side by side: normal, hot, pushed, disabled.
        const QPixmap strip = skinPixmap(mSelectedStateImage);
        // Each cell is an equal share of the strip's width: a 300-pixel strip of 3 gives cells of
        // 100, and the disabled state 3 is clamped to the last cell, 2.
        const int cell = strip.width() / mSelectedStateCount;
        int state = 0;
        if (!isEnabled()) {
            state = 3;
        } else if (isDown()) {
            state = 2;
        } else if (hot) {
            state = 1;
        }
        state = std::min(state, mSelectedStateCount - 1);
        painter.drawPixmap(rect(), strip, QRect(state * cell, 0, cell, strip.height()));
    }
    if (const QPixmap fore = skinPixmap(mSelectedForeImage); !fore.isNull()) {
        painter.drawPixmap(rect(), fore);
    }
    // The selected hot colour wins while the mouse is over an enabled button, otherwise the
    // selected colour, else the palette's text colour.
    QColor textColor = palette().color(QPalette::ButtonText);
    if (hot && mSelectedHotTextColor.isValid()) {
        textColor = mSelectedHotTextColor;
    } else if (mSelectedTextColor.isValid()) {
        textColor = mSelectedTextColor;
    }
    painter.setPen(textColor);
    QFont f = font();
    // A default-constructed font counts as no selected font, so the widget's own font stays.
    if (mSelectedFont != QFont()) {
        f = mSelectedFont;
    }
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, text());
    // Painted here, the style sheet's focus rule does not reach a selected button.
    if (hasFocus()) {
        paintFocusRing(painter, rect(), 4);
    }
}

// Style-sheet text for a switch label: white when on, a red when off.
QString switchTextStyle(bool on) {
    return on ? QStringLiteral("color: #FFFFFF;") : QStringLiteral("color: #FF6B6B;");
}

} // namespace nevrix::kit
