// The compressor of the shown channel, and the compressors of every output channel side by side.

#include "ui/ParameterWnds.h"

#include "app/ModelCfg.h"
#include "kit/KeyText.h"

#include <QAbstractButton>

#include <algorithm>

namespace nevrix {

namespace {

using kit::Notification;

// Reports false when the sender is gone or is not a button, so the handlers below then send "off".
bool checkedOf(const Notification& n) {
    auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
    return b != nullptr && b->isChecked();
}

// Only checkable buttons take the state; a missing control or any other widget is skipped.
void setChecked(QWidget* w, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && b->isCheckable()) {
        b->setChecked(on);
    }
}

// Null-tolerant because control() yields null for a name the layout lacks.
void setShown(QWidget* w, bool on) {
    if (w != nullptr) {
        w->setVisible(on);
    }
}

} // namespace

// ---- One channel ---------------------------------------------------------------------------------

CCompressorWnd::CCompressorWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_COMPRESSOR", "CompressorWnd") {}

// The channel is clamped into the slot range so that compressorRows and compBypass[mChannel] stay
// in bounds; a stored -1 becomes 0 and the title shows CH1.
bool CCompressorWnd::build(QString*) {
    mChannel = std::clamp(profile().currOutChannel, 0, kChannelSlots - 1);
    if (QWidget* title = control(QStringLiteral("compressor_channel"))) {
        kit::setLiteralText(title, QStringLiteral("CH%1").arg(mChannel + 1));
    }
    // Ratio, knee and bypass travel only in the first command form.
    const bool first = compressorHasFirstForm();
    setShown(control(QStringLiteral("row_ratio")), first);
    setShown(control(QStringLiteral("row_soft_knee")), first);
    setShown(control(QStringLiteral("btn_bp")), first);
    // Rows are bound after the visibility is set, for the channel fixed here; a later change of
    // the current output channel is not followed.
    bindRows(compressorRows(profile(), link(), mChannel));
    router()
        .table(QStringLiteral("compressor"))
        .on(QStringLiteral("selectchanged"), QStringLiteral("btn_bp"), [this](const Notification& n) {
            // Sends the button's new checked state for the channel chosen at build time.
            setCompressorBypass(profile(), link(), mChannel, checkedOf(n));
        });
    return true;
}

void CCompressorWnd::refresh() {
    CParameterWnd::refresh();
    // Any nonzero stored bypass value shows as checked.
    setChecked(control(QStringLiteral("btn_bp")), profile().compBypass[mChannel] != 0);
}

// ---- Every channel -------------------------------------------------------------------------------

CCompressorsOnWnd::CCompressorsOnWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_COMPRESSORS_ON", "CompressorsOnWnd") {}

// Instantiates one column per compressor column from the template, suffixed 0 to columns-1; the
// control names built below depend on those suffixes. A failed instantiation leaves the reason in
// error and stops the build.
bool CCompressorsOnWnd::build(QString* error) {
    const int columns = compressorColumns();
    if (!instantiate(QStringLiteral("columns"), QStringLiteral("xml/compressor_column.ui"), 0, columns,
                     error)) {
        return false;
    }
    // The enable boxes and the value sliders and edits are shown or hidden independently of each
    // other.
    const bool switches = compressorSwitchesShown();
    const bool values = compressorValuesShown();
    for (int c = 0; c < columns; ++c) {
        if (QWidget* title = control(QStringLiteral("column_title_%1").arg(c))) {
            kit::setLiteralText(title, QStringLiteral("CH%1").arg(c + 1));
        }
        setShown(control(QStringLiteral("box_enable_%1").arg(c)), switches);
        for (const char* row : rows::kCompressorRowNames) {
            setShown(control(QStringLiteral("slider_%1_%2").arg(QString::fromUtf8(row)).arg(c)), values);
            setShown(control(QStringLiteral("edit_%1_%2").arg(QString::fromUtf8(row)).arg(c)), values);
        }
    }
    // The captions keep level with the rows they name: a row that is not shown takes its caption.
    setShown(control(QStringLiteral("caption_enable")), switches);
    for (const char* caption : {"caption_threshold", "caption_attack_time", "caption_release_time"}) {
        setShown(control(QString::fromUtf8(caption)), values);
    }
    bindRows(compressorsOnRows(profile(), link()));
    router()
        .table(QStringLiteral("switches"))
        .onPrefix(
            QStringLiteral("selectchanged"), QStringLiteral("box_enable_"),
            [this](const Notification& n) { setCompressorOn(profile(), link(), n.index, checkedOf(n)); });
    return true;
}

void CCompressorsOnWnd::refresh() {
    CParameterWnd::refresh();
    // The column count is asked again on each refresh, and each box follows
    // channels[c].compressorOn from the profile.
    for (int c = 0; c < compressorColumns(); ++c) {
        setChecked(control(QStringLiteral("box_enable_%1").arg(c)), profile().channels[c].compressorOn);
    }
}

} // namespace nevrix
