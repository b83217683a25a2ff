#pragma once

// The interactive equalizer curve of the main page: the response of the shown output channel (and
// of other visible channels) over a logarithmic frequency axis, with a handle per EQ band, two Q
// handles for the selected band and the crossover corners. It never talks to the device: a user
// edit is stored in the control and reported through notify(); the owner reads the new values
// back, applies them and pushes fresh bands and curves in. Values set by the program never notify.
//
// From the keyboard: Left / Right (or - / +) select the previous / next band, Up / Down move the
// selected band's gain by 0.5 dB (0.1 dB with Shift), Page Up / Page Down by 3 dB, and in PEQ mode
// Shift+Left / Shift+Right move its frequency by a twelfth of an octave. Each key is one finished
// edit, reported like the end of a drag. With the focus the control draws the theme's focus ring.
//
// The class lives in the global namespace so that its class name is exactly "UIEqualizer", the
// name under which layouts create it.

#include "curve/CurveGeometry.h"
#include "dsp/ChannelCurve.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <span>
#include <vector>

class QPainter;

class UIEqualizer : public QWidget {
    Q_OBJECT
    // The control's text is the all-bypass text, so the kit's language keys reach it like any label.
    Q_PROPERTY(QString text READ allBypassText WRITE setAllBypassText)

public:
    // What a pressed mouse button is dragging; KEY_CAPTURED while a key's edit is reported (its
    // values are exact, not read from a pixel).
    enum CaptureState {
        NOT_CAPTURED = 0,
        INDEX_CAPTURED = 1,
        FACTOR_CAPTURED = 2,
        HP_CAPTURED = 3,
        LP_CAPTURED = 4,
        KEY_CAPTURED = 5
    };

    static constexpr int kMaxBands = nevrix::dsp::kMaxCurveBands;
    static constexpr int kMaxChannels = 32;

    explicit UIEqualizer(QWidget* parent = nullptr);
    ~UIEqualizer() override;

    // --- values from the controller (never notify) ---

    // Copies up to kMaxBands bands; selectedIndex becomes the selected band (-1 or out of range:
    // none). Pass currentControlIndex() to keep the selection.
    void SetEqBands(std::span<const nevrix::dsp::BandSetting> bands, int selectedIndex);
    // Corners outside [mEQ_FREQ_MIN, 20000] Hz hide their handle (stored as -1).
    void setCurEqHpLp(int hpFreq, int lpFreq);
    // One curve per channel (at most kMaxChannels are kept); visible[i] says whether channel i is
    // drawn. The current channel is drawn filled, on top. Ignored when curves is empty.
    void SetChannelCurves(std::span<const nevrix::dsp::ChannelCurve> curves, int currentChannel,
                          std::span<const bool> visible);
    // PEQ mode: bands move in frequency and gain and show Q handles. GEQ: gain only.
    void SetDragAllDirection(bool on);
    void SetShowPhase(bool on);
    // Window DPI scale in percent (100 = 96 DPI).
    void setDpiScale(int percent);

    // --- look, normally from the layout's attributes ---

    // Takes one layout attribute: align, valign, endellipsis, wordbreak, noprefix, font,
    // textcolor, selecttextcolor, disabledtextcolor, textpadding, autocalcwidth, bypassfont,
    // curvecolor, curvelogo, bkcolor. Returns false for a name it does not know or a bad value.
    bool setMarkupAttribute(const QString& name, const QString& value);
    void setCurveColors(const QList<QRgb>& colors);
    void setSelectedTextColor(QRgb argb);
    void setBackgroundColor(QRgb argb);
    // Shown over the plot when every band's gain is 0; a language key until the kit resolves it.
    void setAllBypassText(const QString& text);
    QString allBypassText() const { return mAllBypassText; }
    void setBypassFont(const QFont& font);
    void setLogo(const QImage& logo);

    // --- read back by the controller after a notification ---

    int bandCount() const { return mBandCount; }
    nevrix::dsp::BandSetting band(int index) const;
    int hpFreq() const { return mHpFreq; }
    int lpFreq() const { return mLpFreq; }
    int currentControlIndex() const { return mCurrentControlIndex; }
    int captureState() const { return mCapture; }
    bool dragAllDirection() const { return mDragAllDirection; }
    bool showPhase() const { return mShowPhase; }
    bool allBypass() const { return mAllBypass; }
    // The selected band as decimal text, as the toolkit keeps it in the control's user data.
    QString userData() const { return mUserData; }
    int fontIndex() const { return mFontIndex; }
    int bypassFontIndex() const { return mBypassFontIndex; }

    // --- geometry at the current size, for hit tests of the owner and tests ---

    nevrix::curve::CurveAxes axes() const;
    nevrix::curve::PixelPoint bandPoint(int index) const;
    nevrix::curve::PixelRect bandHandle(int index) const;
    nevrix::curve::QHandles qHandles() const { return mQHandles; }
    nevrix::curve::PixelRect passHandle(bool lowPass) const { return lowPass ? mLpRect : mHpRect; }

signals:
    // A user edit. type is one of "equalizer_eq", "equalizer_hp", "equalizer_lp" while dragging
    // (and "equalizer_eq" when hovering selects another band), or the same with "_release" at the
    // end of a drag. band is the selected band (the user data), -1 for a crossover corner.
    void notify(const QString& type, int band);
    // The user selected a band by pressing on it or hovering over it.
    void bandSelected(int band);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Band {
        nevrix::dsp::BandSetting value;
        nevrix::curve::PixelPoint point;
        nevrix::curve::PixelRect handle;
    };
    struct Channel {
        nevrix::dsp::ChannelCurve curve;
        bool visible = false;
    };

    void relayout();
    void selectBand(int index);
    bool bandLocked(int index) const;
    bool validBand(int index) const { return index >= 0 && index < mBandCount; }
    // Applies a pointer position to the dragged band, Q or corner; true when a value changed.
    bool dragTo(QPoint pos);
    void updateHoverCursor(QPoint pos);
    // The keyboard's edits of the selected band; true when the key was one of them.
    bool keySelect(int step);
    bool keyGain(float stepDb);
    bool keyFreq(int twelfths);
    void reportKeyEdit();

    QRgb currentCurveColor() const;
    QRgb gridColor() const;
    QRgb labelColor() const;
    void paintGrid(QPainter& p, const nevrix::curve::CurveAxes& ax) const;
    // The logo or the all-bypass text and every visible channel but the current one.
    void paintUnder(QPainter& p, const nevrix::curve::CurveAxes& ax);
    void paintPhaseAxis(QPainter& p, const nevrix::curve::CurveAxes& ax) const;
    // Sets the axis labels' font and colour on p and returns the font.
    QFont useLabelFont(QPainter& p, const nevrix::curve::CurveAxes& ax) const;
    void paintCurve(QPainter& p, const nevrix::curve::CurveAxes& ax, const Channel& ch, bool current,
                    QRgb color, int width);
    void paintHandles(QPainter& p, const nevrix::curve::CurveAxes& ax);

    // What the cached grid picture depends on.
    struct GridKey {
        QSize size;
        qreal dpr = 0;
        int scale = 0;
        QRgb background = 0;
        QRgb text = 0;
        int freqMin = 0;
        int modelId = 0;
        bool grayBlue = false;
        QFont font;
        bool operator==(const GridKey&) const = default;
    };

    // What the cached picture under the current channel depends on besides the grid: the logo or
    // the all-bypass text, and the other visible channels' curves.
    struct UnderKey {
        quint64 gridGeneration = 0;
        qint64 logo = 0;
        bool allBypass = false;
        QString allBypassText;
        QFont bypassFont;
        int currentChannel = 0;
        bool showPhase = false;
        int scale = 0;
        QList<QRgb> colors;
        quint64 curvesGeneration = 0;
        bool operator==(const UnderKey&) const = default;
    };

    std::array<Band, kMaxBands> mBands{};
    int mBandCount = 0;
    int mCurrentControlIndex = -1;
    QString mUserData;
    int mCapture = NOT_CAPTURED;
    QPoint mGrab; // pointer minus band point at the press, so a click does not move the band
    bool mDragAllDirection = false;
    bool mShowPhase = false;
    bool mAllBypass = true;
    int mHpFreq = -1;
    int mLpFreq = -1;
    nevrix::curve::PixelRect mHpRect;
    nevrix::curve::PixelRect mLpRect;
    nevrix::curve::QHandles mQHandles;
    nevrix::curve::PixelRect mInfoRect;
    QString mInfoText;
    int mScale = 100;

    // 32 channels of three 512-point arrays: kept on the heap, copied on every curve update.
    std::unique_ptr<std::array<Channel, kMaxChannels>> mChannels;
    int mChannelCount = 0;
    int mCurrentChannel = 0;
    // Scratch polylines of the curve being drawn, kept so painting allocates nothing per frame.
    std::vector<QPointF> mMagPoints;
    std::vector<QPointF> mPhasePoints;

    QList<QRgb> mCurveColors;
    QRgb mSelectedTextColor;
    QRgb mTextColor;
    QRgb mDisabledTextColor = 0;
    QRgb mBackground;
    std::array<int, 4> mTextPadding{};
    int mTextAlign;
    bool mEndEllipsis = false;
    bool mWordBreak = false;
    bool mNoPrefix = false;
    bool mAutoCalcWidth = false;
    int mFontIndex = -1;
    int mBypassFontIndex = -1;
    QFont mBypassFont;
    QString mAllBypassText;
    QImage mLogo;
    GridKey mGridKey;
    QImage mGridCache;
    quint64 mGridGeneration = 0;
    // Bumped whenever a visible channel other than the current one changes its curve or visibility.
    quint64 mOtherCurvesGeneration = 0;
    UnderKey mUnderKey;
    QImage mUnderCache;
    // The band numbers laid out once for the handle font they were made with.
    QFont mHandleLabelFont;
    std::vector<QStaticText> mHandleLabels;
};
