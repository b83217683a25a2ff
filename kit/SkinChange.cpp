#include "kit/SkinChange.h"

#include "kit/Skin.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace nevrix::kit {

namespace {

std::vector<SkinChangeReceiver*>& receivers() {
    static std::vector<SkinChangeReceiver*> list;
    return list;
}

} // namespace

SkinChangeReceiver::SkinChangeReceiver() {
    receivers().push_back(this);
}

SkinChangeReceiver::~SkinChangeReceiver() {
    auto& list = receivers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void broadcastSkinChange(const SkinChange& change) {
    // A receiver may go away while it is told (a window that closes): walk a copy, and tell only
    // those still registered.
    const auto list = receivers();
    for (SkinChangeReceiver* r : list) {
        const auto& now = receivers();
        if (std::find(now.begin(), now.end(), r) != now.end()) {
            r->OnSkinChanged(change);
        }
    }
}

RootBackground::RootBackground(QWidget* root) : QObject(root), mRoot(root) {
    root->installEventFilter(this);
}

bool RootBackground::apply(const SkinChange& change) {
    const QString selector = QStringLiteral("#") + mRoot->objectName();
    if (!change.image.isEmpty()) {
        QPixmap pixmap;
        if (!pixmap.loadFromData(skinMember(change.image))) {
            return false;
        }
        mPixmap = pixmap;
        mImage = change.image;
        mColour = QColor();
        // The picture is painted over a background left clear.
        mRoot->setStyleSheet(selector + QStringLiteral(" { background: transparent; }"));
    } else {
        mPixmap = QPixmap();
        mImage.clear();
        mColour = change.colour;
        mRoot->setStyleSheet(
            mColour.isValid()
                ? selector + QStringLiteral(" { background: %1; }").arg(mColour.name(QColor::HexArgb))
                : QString());
    }
    mRoot->update();
    return true;
}

bool RootBackground::eventFilter(QObject* watched, QEvent* event) {
    // Drawn after the style's background and before the root's own painting and its children.
    if (watched == mRoot && event->type() == QEvent::Paint && !mPixmap.isNull()) {
        QPainter painter(mRoot);
        painter.drawPixmap(mRoot->rect(), mPixmap);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace nevrix::kit
