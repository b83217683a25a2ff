/*
 * Builds the parameter dialogs: a shared frameless modal frame plus the noise gate, power-on
 * delay, power-off delay and KTV dialogs. The base constructor sets up the window; create loads
 * the named layout, lets the subclass build its rows and routes, wires the modal and caption
 * buttons, shows the stored values, and only then registers the dialog as the controller's
 * parameter listener, which the destructor clears again. Each reply then reaches refresh, which
 * subclasses extend to show state the rows do not hold. setChecked and checkedOf let the code
 * treat the kit's selectable button and Qt's checkable buttons alike.
 */
#include "ui/ParameterWnds.h"

#include "app/DebugLog.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"

#include <QAbstractButton>

namespace nevrix {

namespace {

using kit::Notification;

// The kit button keeps a selected state instead of a checked one, so it is tried first; a
// QAbstractButton is set only if checkable, and any other widget, or null, is left alone.
void setChecked(QWidget* w, bool on) {
    if (auto* sb = qobject_cast<kit::CSButtonUI*>(w)) {
        sb->setSelected(on);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && b->isCheckable()) {
        b->setChecked(on);
    }
}

// Reads the new state from the widget that sent the event; a sender that is gone or is not a
// button gives false.
bool checkedOf(const Notification& n) {
    if (auto* sb = qobject_cast<kit::CSButtonUI*>(n.sender.data())) {
        return sb->isSelected();
    }
    auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
    return b != nullptr && b->isChecked();
}

} // namespace

// The layout name is kept as a pointer, not copied, so it must outlive the dialog; every subclass
// passes a string literal.
CParameterWnd::CParameterWnd(QWidget* owner, EqualizerManager& controller, const char* layout,
                             const char* className)
    : KitWindow(owner), mCtl(controller), mLayout(layout) {
    setObjectName(QString::fromUtf8(className));
    setWindowTitle(QString::fromUtf8(className));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

// Without this the controller could call parameterReply on a destroyed window once the modal run
// has ended.
CParameterWnd::~CParameterWnd() {
    mCtl.setParameterListener(nullptr);
}

bool CParameterWnd::create(QString* error) {
    // A failure here returns before the listener is registered, so a dialog that was never built
    // is never refreshed by replies.
    if (!loadLayout(QString::fromUtf8(mLayout), error) || !build(error)) {
        return false;
    }
    addModalButtonRoutes();
    router()
        .table(QStringLiteral("caption"))
        .on(QStringLiteral("click"), QStringLiteral("minbtn"),
            [this](const Notification&) { showMinimized(); })
        .on(QStringLiteral("click"), QStringLiteral("maxbtn"),
            [this](const Notification&) { showMaximized(); })
        .on(QStringLiteral("click"), QStringLiteral("restorebtn"),
            [this](const Notification&) { showNormal(); });
    // The stored values are shown before listening starts; replies from then on refresh them
    // again.
    refresh();
    mCtl.setParameterListener(this);
    return true;
}

void CParameterWnd::refresh() {
    // mValues stays null until a subclass calls bindRows, and then this shows nothing.
    if (mValues) {
        mValues->showAll();
    }
}

// Binds the rows to the layout's container named "rows"; a second call replaces the earlier rows,
// and changed may be empty.
void CParameterWnd::bindRows(ParamRows rows, std::function<void(int)> changed) {
    mValues = std::make_unique<ValueRows>(*this, std::move(rows), QStringLiteral("rows"), std::move(changed));
}

// ---- Noise gate ----------------------------------------------------------------------------------

CNoiseGateWnd::CNoiseGateWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_NOISE_GATE", "NoiseGateWnd") {}

// A click flips the gate in the profile, lets the controller update its parameter controls on the
// main page, then redraws this dialog.
bool CNoiseGateWnd::build(QString*) {
    bindRows(noiseGateRows(profile(), link()));
    router()
        .table(QStringLiteral("gate"))
        .on(QStringLiteral("click"), QStringLiteral("btn_noise_gate"), [this](const Notification&) {
            toggleNoiseGate(profile(), link());
            mCtl.ShowParameterControls();
            refresh();
        });
    return true;
}

// The label key follows the state, e.g. on gives ${btn_noise_gate_on}; the rows are disabled while
// the gate is off. values() assumes build has already called bindRows.
void CNoiseGateWnd::refresh() {
    CParameterWnd::refresh();
    const bool on = profile().noiseGateOn;
    if (QWidget* button = control(QStringLiteral("btn_noise_gate"))) {
        kit::setKeyText(button, on ? QStringLiteral("${btn_noise_gate_on}")
                                   : QStringLiteral("${btn_noise_gate_off}"));
        setChecked(button, on);
        button->setStyleSheet(kit::switchTextStyle(on));
    }
    values().setEnabled(on);
}

// ---- Power-on and power-off delays ---------------------------------------------------------------

CPowerOnDelayWnd::CPowerOnDelayWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_POWERON_DELAY", "PowerOnDelayWnd") {}

bool CPowerOnDelayWnd::build(QString*) {
    // Only this dialog passes a change callback, so a power-on delay edit also refreshes the
    // controller's parameter controls and a power-off delay edit does not.
    bindRows(powerOnDelayRows(profile(), link()), [this](int) { mCtl.ShowParameterControls(); });
    return true;
}

CPowerOffDelayWnd::CPowerOffDelayWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_POWEROFF_DELAY", "PowerOffDelayWnd") {}

bool CPowerOffDelayWnd::build(QString*) {
    bindRows(powerOffDelayRows(profile(), link()));
    return true;
}

// ---- KTV -----------------------------------------------------------------------------------------

CKtvWnd::CKtvWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_KTV", "KtvWnd") {}

// The howling option is taken from the sender's own state at the moment of the event, not read
// back from the profile.
bool CKtvWnd::build(QString*) {
    bindRows(ktvRows(profile(), link()));
    router()
        .table(QStringLiteral("ktv"))
        .on(QStringLiteral("selectchanged"), QStringLiteral("option_howling_control"),
            [this](const Notification& n) { setKtvHowling(profile(), link(), checkedOf(n)); });
    return true;
}

void CKtvWnd::refresh() {
    CParameterWnd::refresh();
    // ktvHowling is a number, so any non-zero value ticks the option.
    setChecked(control(QStringLiteral("option_howling_control")), profile().ktvHowling != 0);
}

} // namespace nevrix
