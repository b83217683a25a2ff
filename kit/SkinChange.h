#pragma once

// A change of the skin's look that open windows take as it comes: the background of a window's
// root control becomes a colour or a picture of the skin. Receivers register themselves for their
// lifetime; broadcasting and receiving run on the user-interface thread.

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>

class QWidget;

namespace nevrix::kit {

// Exactly one of the two is meant: an image names a member of the skin; otherwise the colour.
struct SkinChange {
    QColor colour;
    QString image;
};

class SkinChangeReceiver {
public:
    SkinChangeReceiver();
    virtual ~SkinChangeReceiver();
    SkinChangeReceiver(const SkinChangeReceiver&) = delete;
    SkinChangeReceiver& operator=(const SkinChangeReceiver&) = delete;

    virtual void OnSkinChanged(const SkinChange& change) = 0;
};

// Tells every living receiver, in the order they were made.
void broadcastSkinChange(const SkinChange& change);

// The background of `root`: the colour (and no picture) or the picture (and no colour). A picture
// the skin does not hold leaves the background as it was and returns false.
class RootBackground : public QObject {
    Q_OBJECT
public:
    explicit RootBackground(QWidget* root);
    bool apply(const SkinChange& change);
    QColor colour() const { return mColour; }
    QString image() const { return mImage; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* mRoot;
    QColor mColour;
    QString mImage;
    QPixmap mPixmap;
};

} // namespace nevrix::kit
