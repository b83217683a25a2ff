#pragma once

// A push button with a selected state that only the program sets (markup class "SButton"): the
// title-bar switches and the connect button. While selected it paints with its selected variants.
// The markup properties keep the toolkit's names: "selected", "selectedimage", "selectedhotimage",
// "selectedpushedimage", "selectedforeimage", "selectedstateimage" with "selectedstatecount",
// "selectedbkcolor", "selectedtextcolor", "selectedhottextcolor", "hottextcolor", "selectedfont".
// Images are members of the skin archive.

#include <QColor>
#include <QFont>
#include <QPushButton>

namespace nevrix::kit {

class CSButtonUI : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
    Q_PROPERTY(QString selectedimage MEMBER mSelectedImage)
    Q_PROPERTY(QString selectedhotimage MEMBER mSelectedHotImage)
    Q_PROPERTY(QString selectedpushedimage MEMBER mSelectedPushedImage)
    Q_PROPERTY(QString selectedforeimage MEMBER mSelectedForeImage)
    Q_PROPERTY(QString selectedstateimage MEMBER mSelectedStateImage)
    Q_PROPERTY(int selectedstatecount MEMBER mSelectedStateCount)
    Q_PROPERTY(QColor selectedbkcolor MEMBER mSelectedBkColor)
    Q_PROPERTY(QColor selectedtextcolor MEMBER mSelectedTextColor)
    Q_PROPERTY(QColor selectedhottextcolor MEMBER mSelectedHotTextColor)
    Q_PROPERTY(QColor hottextcolor MEMBER mHotTextColor)
    Q_PROPERTY(QFont selectedfont MEMBER mSelectedFont)
public:
    explicit CSButtonUI(QWidget* parent = nullptr);

    bool isSelected() const { return mSelected; }
    // Never raises a notification: the state is the program's, the click is the user's.
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString stateImage() const;

    bool mSelected = false;
    QString mSelectedImage;
    QString mSelectedHotImage;
    QString mSelectedPushedImage;
    QString mSelectedForeImage;
    QString mSelectedStateImage;
    int mSelectedStateCount = 0;
    QColor mSelectedBkColor;
    QColor mSelectedTextColor;
    QColor mSelectedHotTextColor;
    QColor mHotTextColor;
    QFont mSelectedFont;
};

// The text colour of an on/off switch as a style sheet: white when on, the light red of a
// switched-off state (legible on the skin's buttons) when off.
QString switchTextStyle(bool on);

} // namespace nevrix::kit
