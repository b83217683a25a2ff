/*
 * Draws and edits the equalizer curve of one channel. The owner pushes bands, crossover corners
 * and per-channel curves in through the Set calls; relayout then turns every band value into
 * pixels through a fresh CurveAxes and places the handles, corner labels, Q handles and info box.
 * Mouse and key handlers edit mBands, mHpFreq and mLpFreq in place, move mCapture from
 * NOT_CAPTURED to a capture kind and back, and report each change through notify, with a name
 * ending in _release once an edit is finished. Each edit is followed by relayout, since hit tests
 * read the rectangles it leaves.
 */
#include "curve/UIEqualizer.h"

#include "app/ModelCfg.h"
#include "curve/CurveTheme.h"
#include "kit/ThemeColors.h"

#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using nevrix::curve::CurveAxes;
using nevrix::curve::PixelPoint;
using nevrix::curve::PixelRect;
using nevrix::dsp::BandSetting;
using nevrix::dsp::ChannelCurve;
using namespace nevrix::curve::theme;

namespace {

// Accepts an optional '#' and then an optional 0x before the hex digits; out is written only on
// success. The value is taken as ARGB as it stands, so a six-digit value has alpha 0.
bool parseHexColor(QString text, QRgb& out) {
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('#'))) {
        text.remove(0, 1);
    }
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text.remove(0, 2);
    }
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (!ok || text.isEmpty()) {
        return false;
    }
    out = v;
    return true;
}

// Only the word true, in any case and with surrounding spaces, counts; 1 or yes are false.
bool isTrue(const QString& v) {
    return v.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

UIEqualizer::UIEqualizer(QWidget* parent)
    : QWidget(parent), mChannels(std::make_unique<std::array<Channel, kMaxChannels>>()),
      mSelectedTextColor(kDefaultSelected), mTextColor(kDefaultText), mBackground(kDefaultBackground),
      mTextAlign(Qt::AlignHCenter | Qt::AlignVCenter), mAllBypassText(QStringLiteral("${all_bypass}")) {
    // Needed so that moves without a button reach mouseMoveEvent, where hovering selects bands.
    setMouseTracking(true);
    // Qt then skips clearing the widget before each paint, so painting has to cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tab and a click give it the keyboard, whose keys edit the selected band.
    setFocusPolicy(Qt::StrongFocus);
    mMagPoints.reserve(nevrix::dsp::kCurvePoints);
    mPhasePoints.reserve(nevrix::dsp::kCurvePoints);
    mBypassFont = font();
    mBypassFont.setPointSizeF(mBypassFont.pointSizeF() * 1.6);
}

UIEqualizer::~UIEqualizer() = default;

CurveAxes UIEqualizer::axes() const {
    // Built fresh each time from the current size, the model's minimum frequency and the DPI
    // scale, so no stale axes outlive a resize or a model change.
    return CurveAxes(PixelRect{0, 0, width(), height()}, nevrix::currentModel().mEQ_FREQ_MIN, mScale);
}

BandSetting UIEqualizer::band(int index) const {
    return validBand(index) ? mBands[index].value : BandSetting{};
}

PixelPoint UIEqualizer::bandPoint(int index) const {
    return validBand(index) ? mBands[index].point : PixelPoint{};
}

PixelRect UIEqualizer::bandHandle(int index) const {
    return validBand(index) ? mBands[index].handle : PixelRect{};
}

void UIEqualizer::SetEqBands(std::span<const BandSetting> bands, int selectedIndex) {
    // Bands past kMaxBands are dropped.
    mBandCount = static_cast<int>(std::min<std::size_t>(bands.size(), kMaxBands));
    // mAllBypass stays true only when every gain is exactly 0, which includes an empty list.
    mAllBypass = true;
    for (int i = 0; i < mBandCount; ++i) {
        mBands[i].value = bands[i];
        if (bands[i].eqGain != 0.0f) {
            mAllBypass = false;
        }
    }
    // An invalid selection becomes -1 but leaves the previous userdata property in place.
    mCurrentControlIndex = validBand(selectedIndex) ? selectedIndex : -1;
    if (mCurrentControlIndex >= 0) {
        mUserData = QString::number(mCurrentControlIndex);
        setProperty("userdata", mUserData);
    }
    relayout();
    update();
}

void UIEqualizer::setCurEqHpLp(int hpFreq, int lpFreq) {
    const int fmin = nevrix::currentModel().mEQ_FREQ_MIN;
    // A corner outside the axis becomes -1, whose label rectangle is empty and so can never be
    // grabbed.
    mHpFreq = nevrix::curve::visibleCorner(hpFreq, fmin);
    mLpFreq = nevrix::curve::visibleCorner(lpFreq, fmin);
    relayout();
    update();
}

void UIEqualizer::SetChannelCurves(std::span<const ChannelCurve> curves, int currentChannel,
                                   std::span<const bool> visible) {
    // An empty list changes nothing, not even the current channel.
    if (curves.empty()) {
        return;
    }
    mChannelCount = static_cast<int>(std::min<std::size_t>(curves.size(), kMaxChannels));
    bool othersChanged = false;
    for (int i = 0; i < kMaxChannels; ++i) {
        Channel& ch = (*mChannels)[i];
        // A channel is shown only if it is within the new count and its visible entry is true; a
        // short visible list hides the rest.
        const bool show = i < mChannelCount && i < static_cast<int>(visible.size()) && visible[i];
        // The channels behind the current one are kept in a cached picture: note when it is stale.
        if (i != currentChannel && (show || ch.visible) &&
            (show != ch.visible ||
             (i < mChannelCount && !(ch.curve.magDb == curves[i].magDb && ch.curve.phase == curves[i].phase &&
                                     ch.curve.freq == curves[i].freq)))) {
            // Example: channel 2, hidden before and now, with a changed curve does not bump the
            // generation; the channel passed as current never does.
            othersChanged = true;
        }
        if (i < mChannelCount) {
            // Channels past the count keep their old curve but are marked hidden below.
            ch.curve = curves[i];
        }
        ch.visible = show;
    }
    if (othersChanged) {
        ++mOtherCurvesGeneration;
    }
    mCurrentChannel = currentChannel;
    update();
}

void UIEqualizer::SetDragAllDirection(bool on) {
    mDragAllDirection = on;
    // The info text and the Q handles depend on the mode, so the layout is rebuilt.
    relayout();
    update();
}

void UIEqualizer::SetShowPhase(bool on) {
    mShowPhase = on;
    update();
}

void UIEqualizer::setDpiScale(int percent) {
    // Zero or negative falls back to 100, as CurveAxes does.
    mScale = percent > 0 ? percent : 100;
    relayout();
    update();
}

void UIEqualizer::setCurveColors(const QList<QRgb>& colors) {
    mCurveColors = colors.mid(0, kMaxChannels);
    update();
}

void UIEqualizer::setSelectedTextColor(QRgb argb) {
    mSelectedTextColor = argb;
    update();
}

void UIEqualizer::setBackgroundColor(QRgb argb) {
    mBackground = argb;
    update();
}

void UIEqualizer::setAllBypassText(const QString& text) {
    mAllBypassText = text;
    update();
}

void UIEqualizer::setBypassFont(const QFont& f) {
    mBypassFont = f;
    update();
}

void UIEqualizer::setLogo(const QImage& logo) {
    mLogo = logo;
    update();
}

bool UIEqualizer::setMarkupAttribute(const QString& name, const QString& value) {
    // Keys are trimmed and lower-cased, but values are matched as given, so align=Left sets no
    // bit.
    const QString key = name.trimmed().toLower();
    if (key == QLatin1String("align")) {
        // The horizontal bits are cleared first and every word found is added, so 'left right'
        // sets both.
        mTextAlign &= ~Qt::AlignHorizontal_Mask;
        if (value.contains(QLatin1String("left"))) {
            mTextAlign |= Qt::AlignLeft;
        }
        if (value.contains(QLatin1String("center"))) {
            mTextAlign |= Qt::AlignHCenter;
        }
        if (value.contains(QLatin1String("right"))) {
            mTextAlign |= Qt::AlignRight;
        }
    } else if (key == QLatin1String("valign")) {
        // 'center' alone matches nothing here; only 'vcenter' sets the vertical centre.
        mTextAlign &= ~Qt::AlignVertical_Mask;
        if (value.contains(QLatin1String("top"))) {
            mTextAlign |= Qt::AlignTop;
        }
        if (value.contains(QLatin1String("vcenter"))) {
            mTextAlign |= Qt::AlignVCenter;
        }
        if (value.contains(QLatin1String("bottom"))) {
            mTextAlign |= Qt::AlignBottom;
        }
    } else if (key == QLatin1String("endellipsis")) {
        mEndEllipsis = isTrue(value);
    } else if (key == QLatin1String("wordbreak")) {
        mWordBreak = isTrue(value);
    } else if (key == QLatin1String("noprefix")) {
        mNoPrefix = isTrue(value);
    } else if (key == QLatin1String("autocalcwidth")) {
        mAutoCalcWidth = isTrue(value);
    } else if (key == QLatin1String("font") || key == QLatin1String("bypassfont")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        // A value that is not a whole number is refused and the old index kept.
        if (!ok) {
            return false;
        }
        (key == QLatin1String("font") ? mFontIndex : mBypassFontIndex) = index;
    } else if (key == QLatin1String("textcolor")) {
        // A bad colour returns false before update and keeps the old colour, since parseHexColor
        // writes only on success.
        return parseHexColor(value, mTextColor);
    } else if (key == QLatin1String("selecttextcolor")) {
        return parseHexColor(value, mSelectedTextColor);
    } else if (key == QLatin1String("disabledtextcolor")) {
        return parseHexColor(value, mDisabledTextColor);
    } else if (key == QLatin1String("bkcolor")) {
        return parseHexColor(value, mBackground);
    } else if (key == QLatin1String("textpadding")) {
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() != 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            // Entries parsed before a bad one stay written, though the call still reports failure.
            mTextPadding[i] = parts[i].trimmed().toInt(&ok);
            if (!ok) {
                return false;
            }
        }
    } else if (key == QLatin1String("curvecolor")) {
        QList<QRgb> colors;
        QString spaced = value;
        // Turning '#' into a separator lets colours be run together after '#' signs or written
        // apart with spaces.
        spaced.replace(QLatin1Char('#'), QLatin1Char(' '));
        for (const QString& part : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QRgb c = 0;
            if (!parseHexColor(part, c)) {
                // One bad colour rejects the whole list and keeps the old colours; an empty value
                // clears them.
                return false;
            }
            colors.append(c);
        }
        setCurveColors(colors);
    } else if (key == QLatin1String("curvelogo")) {
        // The logo comes from the skin's resources; a path that does not load leaves no logo.
        mLogo = value.isEmpty() ? QImage() : QImage(value);
    } else {
        // Unknown keys are refused and nothing is repainted.
        return false;
    }
    update();
    return true;
}

// Locked bands are skipped by presses, Q drags and key edits, but hovering still selects them.
bool UIEqualizer::bandLocked(int index) const {
    // Models that reserve the first four bands of the first output for their own tuning.
    return nevrix::currentModel().mEQ_4BANDS_NOT_AJUST && index >= 0 && index < 4 && mCurrentChannel == 0;
}

void UIEqualizer::relayout() {
    const CurveAxes ax = axes();
    const bool fullNames = nevrix::currentModel().mUSE_FULL_PASS_FILTER_NAME;
    for (int i = 0; i < mBandCount; ++i) {
        Band& b = mBands[i];
        b.point = ax.bandPoint(b.value.freq, b.value.eqGain);
        b.handle = nevrix::curve::bandHandleRect(ax, b.point);
    }
    mHpRect = nevrix::curve::passHandleRect(ax, mHpFreq, false, fullNames);
    mLpRect = nevrix::curve::passHandleRect(ax, mLpFreq, true, fullNames);
    // Info box and Q handles are cleared first so that, with no valid selection, none remain to be
    // hit.
    mInfoRect = {};
    mInfoText.clear();
    mQHandles = {};
    if (validBand(mCurrentControlIndex)) {
        const Band& b = mBands[mCurrentControlIndex];
        // Q is clamped into the model range for placing the handles only; the text shows the
        // stored eqFactor. std::max keeps the upper bound from falling below the lower one.
        const float q = std::clamp(
            b.value.eqFactor, nevrix::currentModel().mEQ_FACTOR_MIN,
            std::max(nevrix::currentModel().mEQ_FACTOR_MIN, nevrix::currentModel().mEQ_FACTOR_MAX));
        if (mDragAllDirection) {
            // Example: 1000 Hz, Q 0.707 and -3 dB give '1000 Hz 0.71 Q -3.0 dB'.
            mInfoText = QString::asprintf(
                "%d Hz %s Q %.1f dB", b.value.freq,
                QString::asprintf("%0.2f", static_cast<double>(b.value.eqFactor)).toUtf8().constData(),
                static_cast<double>(b.value.eqGain));
            mQHandles = nevrix::curve::qHandleRects(ax, b.point, q);
        } else {
            mInfoText = QString::asprintf("%.1f dB", static_cast<double>(b.value.eqGain));
        }
        // The text goes where it hides no handle.
        std::vector<nevrix::curve::PixelRect> handles{mHpRect, mLpRect};
        for (int i = 0; i < mBandCount; ++i) {
            handles.push_back(mBands[i].handle);
        }
        mInfoRect = nevrix::curve::infoRect(ax, b.point, mDragAllDirection, handles);
    }
}

void UIEqualizer::resizeEvent(QResizeEvent* event) {
    relayout();
    QWidget::resizeEvent(event);
}

void UIEqualizer::selectBand(int index) {
    // Only records the index, mirrors it in the userdata property and emits bandSelected; callers
    // relayout and repaint themselves.
    mCurrentControlIndex = index;
    mUserData = QString::number(index);
    setProperty("userdata", mUserData);
    emit bandSelected(index);
}

void UIEqualizer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int selected = mCurrentControlIndex;
    // Q handles are tried first, then band handles in index order, so the lowest band wins an
    // overlap, and the corner labels last.
    if (mDragAllDirection && validBand(selected) && !bandLocked(selected) &&
        (mQHandles.left.contains(pos.x(), pos.y()) || mQHandles.right.contains(pos.x(), pos.y()))) {
        setCursor(Qt::SizeHorCursor);
        mCapture = FACTOR_CAPTURED;
    } else {
        for (int i = 0; i < mBandCount; ++i) {
            // A locked band is not there for the mouse, so whatever lies under it can still be taken.
            if (!mBands[i].handle.contains(pos.x(), pos.y()) || bandLocked(i)) {
                continue;
            }
            setCursor(mDragAllDirection ? Qt::SizeAllCursor : Qt::SizeVerCursor);
            mCapture = INDEX_CAPTURED;
            // The offset from the band point to the pointer, kept for the drag so that the point
            // does not jump to the pointer.
            mGrab = pos - QPoint(mBands[i].point.x, mBands[i].point.y);
            selectBand(i);
            relayout();
            update();
            break;
        }
        if (mCapture == NOT_CAPTURED) {
            if (mHpRect.contains(pos.x(), pos.y())) {
                mCapture = HP_CAPTURED;
            } else if (mLpRect.contains(pos.x(), pos.y())) {
                mCapture = LP_CAPTURED;
            }
            if (mCapture != NOT_CAPTURED) {
                setCursor(Qt::SizeHorCursor);
                // Grabbing a corner drops the band selection, so the notifications of that drag
                // carry -1.
                mCurrentControlIndex = -1;
                relayout();
                update();
            }
        }
    }
    QWidget::mousePressEvent(event);
}

bool UIEqualizer::dragTo(QPoint pos) {
    const CurveAxes ax = axes();
    const auto& cfg = nevrix::currentModel();
    switch (mCapture) {
    case INDEX_CAPTURED: {
        if (!validBand(mCurrentControlIndex)) {
            return false;
        }
        Band& b = mBands[mCurrentControlIndex];
        // The grab offset is removed before clamping, so the band point, not the pointer, stays
        // inside the plot; the clamped y keeps the gain within +12..-18 dB.
        const PixelPoint p = ax.clampToPlot(pos.x() - mGrab.x(), pos.y() - mGrab.y());
        bool changed = false;
        // An all-pass band has no gain: it moves along the frequency axis only.
        if (b.value.type == nevrix::dsp::EQ_BAND_PEAK) {
            const float gain = static_cast<float>(ax.yToGain(p.y));
            // Changes below 0.001 dB count as none, so they send no notification.
            if (std::fabs(gain - b.value.eqGain) > 0.001f) {
                b.value.eqGain = gain;
                changed = true;
            }
        }
        // In gain-only mode the frequency is left as it is.
        if (mDragAllDirection) {
            const int f = ax.xToFreq(p.x);
            if (f != b.value.freq) {
                b.value.freq = f;
                changed = true;
            }
        }
        return changed;
    }
    case FACTOR_CAPTURED: {
        if (!validBand(mCurrentControlIndex)) {
            return false;
        }
        Band& b = mBands[mCurrentControlIndex];
        const PixelPoint p = ax.clampToPlot(pos.x(), pos.y());
        // Q follows the pointer's horizontal distance from the band point, whichever Q handle was
        // grabbed.
        const float q = nevrix::curve::qFromX(ax, p.x, b.point.x, cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
        if (std::fabs(q - b.value.eqFactor) >= 0.01f) {
            b.value.eqFactor = q;
            return true;
        }
        return false;
    }
    case HP_CAPTURED: {
        // The corners may not cross: with HP at 80 Hz and LP at 120 Hz, dragging HP to 130 Hz is
        // refused and it stays at 80.
        const int f = ax.xToFreq(ax.clampToPlot(pos.x(), pos.y()).x);
        // A hidden low-pass (-1) sets no upper limit.
        if ((mLpFreq < 0 || f < mLpFreq) && f != mHpFreq) {
            mHpFreq = f;
            return true;
        }
        return false;
    }
    case LP_CAPTURED: {
        const int f = ax.xToFreq(ax.clampToPlot(pos.x(), pos.y()).x);
        // A hidden high-pass is -1, so any frequency passes this test.
        if (f > mHpFreq && f != mLpFreq) {
            mLpFreq = f;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Band and Q drags both report as equalizer_eq; the end of any capture adds _release.
static QString notificationName(int capture, bool release) {
    QString name;
    switch (capture) {
    case UIEqualizer::HP_CAPTURED:
        name = QStringLiteral("equalizer_hp");
        break;
    case UIEqualizer::LP_CAPTURED:
        name = QStringLiteral("equalizer_lp");
        break;
    default:
        name = QStringLiteral("equalizer_eq");
        break;
    }
    if (release) {
        name += QStringLiteral("_release");
    }
    return name;
}

void UIEqualizer::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Without a capture the move is a hover; with one, a notification goes out only when dragTo
    // changed a value.
    if (mCapture == NOT_CAPTURED) {
        updateHoverCursor(pos);
    } else if (dragTo(pos)) {
        relayout();
        update();
        emit notify(notificationName(mCapture, false), mCurrentControlIndex);
    }
    QWidget::mouseMoveEvent(event);
}

void UIEqualizer::updateHoverCursor(QPoint pos) {
    // Hovering a handle selects it and reports equalizer_eq without _release, as a selection
    // rather than an edit; the first handle in index order wins.
    for (int i = 0; i < mBandCount; ++i) {
        if (!mBands[i].handle.contains(pos.x(), pos.y())) {
            continue;
        }
        setCursor(Qt::PointingHandCursor);
        if (i != mCurrentControlIndex) {
            selectBand(i);
            relayout();
            update();
            emit notify(QStringLiteral("equalizer_eq"), i);
        }
        return;
    }
    // Q handles count only while they are laid out, in the all-direction mode with a selection.
    const bool qShown = mDragAllDirection && validBand(mCurrentControlIndex);
    if ((qShown &&
         (mQHandles.left.contains(pos.x(), pos.y()) || mQHandles.right.contains(pos.x(), pos.y()))) ||
        mHpRect.contains(pos.x(), pos.y()) || mLpRect.contains(pos.x(), pos.y())) {
        setCursor(Qt::SizeHorCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void UIEqualizer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && mCapture != NOT_CAPTURED) {
        const int capture = mCapture;
        // The release position gets one last dragTo, so the final value matches where the button
        // came up.
        dragTo(event->position().toPoint());
        mCapture = NOT_CAPTURED;
        setCursor(capture == INDEX_CAPTURED ? Qt::PointingHandCursor : Qt::ArrowCursor);
        relayout();
        update();
        // The release notification goes out even when nothing changed, named by the capture kind
        // saved before it was reset.
        emit notify(notificationName(capture, true), mCurrentControlIndex);
    }
    QWidget::mouseReleaseEvent(event);
}

void UIEqualizer::keyPressEvent(QKeyEvent* event) {
    if (mCapture != NOT_CAPTURED) {
        // A drag in progress owns the band.
        event->accept();
        return;
    }
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    bool handled = false;
    // Left and Right select without Shift and move the frequency with it; Up and Down step 0.5 dB,
    // or 0.1 with Shift; the page keys step 3 dB.
    switch (event->key()) {
    case Qt::Key_Left:
        handled = shift ? keyFreq(-1) : keySelect(-1);
        break;
    case Qt::Key_Right:
        handled = shift ? keyFreq(1) : keySelect(1);
        break;
    case Qt::Key_Minus:
        handled = keySelect(-1);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on most layouts
        handled = keySelect(1);
        break;
    case Qt::Key_Up:
        handled = keyGain(shift ? 0.1f : 0.5f);
        break;
    case Qt::Key_Down:
        handled = keyGain(shift ? -0.1f : -0.5f);
        break;
    case Qt::Key_PageUp:
        handled = keyGain(3.0f);
        break;
    case Qt::Key_PageDown:
        handled = keyGain(-3.0f);
        break;
    default:
        break;
    }
    if (handled) {
        event->accept();
    } else {
        // Unhandled keys go to the base class, which passes them on to the parent.
        QWidget::keyPressEvent(event);
    }
}

bool UIEqualizer::keySelect(int step) {
    if (mBandCount == 0) {
        return false;
    }
    // From no selection the first step lands on the first or the last band.
    const int from = validBand(mCurrentControlIndex) ? mCurrentControlIndex : (step > 0 ? -1 : mBandCount);
    // Example, 10 bands and none selected: Left starts from 10 and lands on 9, Right starts from
    // -1 and lands on 0. At either end the selection stays and the key is still consumed.
    const int next = std::clamp(from + step, 0, mBandCount - 1);
    if (next != mCurrentControlIndex) {
        // As hovering selects: the owner shows the band, nothing is edited.
        selectBand(next);
        relayout();
        update();
        emit notify(QStringLiteral("equalizer_eq"), next);
    }
    return true;
}

bool UIEqualizer::keyGain(float stepDb) {
    if (!validBand(mCurrentControlIndex)) {
        // With no selection a gain key selects instead: up goes to the first band, down to the
        // last.
        return keySelect(stepDb > 0 ? 1 : -1);
    }
    Band& b = mBands[mCurrentControlIndex];
    // An all-pass band has no gain; a reserved band is not the user's.
    if (b.value.type != nevrix::dsp::EQ_BAND_PEAK || bandLocked(mCurrentControlIndex)) {
        // The key is still consumed, so it does nothing else.
        return true;
    }
    // Tenths of a dB, the unit the device keeps, so that steps do not gather float error.
    const float tenths = std::round(b.value.eqGain * 10.0f) + std::round(stepDb * 10.0f);
    const float gain = std::clamp(tenths / 10.0f, static_cast<float>(nevrix::curve::kBottomGainDb),
                                  static_cast<float>(nevrix::curve::kTopGainDb));
    if (gain != b.value.eqGain) {
        b.value.eqGain = gain;
        reportKeyEdit();
    }
    return true;
}

bool UIEqualizer::keyFreq(int twelfths) {
    if (!mDragAllDirection || !validBand(mCurrentControlIndex)) {
        // Returning false hands Shift+Left or Shift+Right to the base class when the frequency
        // cannot move.
        return false;
    }
    Band& b = mBands[mCurrentControlIndex];
    if (bandLocked(mCurrentControlIndex)) {
        return true;
    }
    const int fmin = nevrix::currentModel().mEQ_FREQ_MIN;
    // A twelfth of an octave is a factor of about 1.0595: 1000 Hz goes to 1059, while 5 Hz would
    // stay at 5 and is pushed to 6.
    const double moved = b.value.freq * std::pow(2.0, twelfths / 12.0);
    int f = static_cast<int>(std::lround(moved));
    // Low down a twelfth of an octave is less than 1 Hz: move by one at least.
    if (f == b.value.freq) {
        f += twelfths > 0 ? 1 : -1;
    }
    // Clamped to the model minimum as stored, up to the 20 kHz top of the axis.
    f = std::clamp(f, fmin, 20000);
    if (f != b.value.freq) {
        b.value.freq = f;
        reportKeyEdit();
    }
    return true;
}

void UIEqualizer::reportKeyEdit() {
    relayout();
    update();
    // mCapture reads KEY_CAPTURED only while the signal is emitted and is NOT_CAPTURED again right
    // after; each key step is reported as a finished edit under the _release name.
    mCapture = KEY_CAPTURED;
    emit notify(QStringLiteral("equalizer_eq_release"), mCurrentControlIndex);
    mCapture = NOT_CAPTURED;
}

void UIEqualizer::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void UIEqualizer::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}
