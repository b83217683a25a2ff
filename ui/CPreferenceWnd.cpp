/*
 * Shows the preference options from the controller's current state and applies each toggle as it
 * happens. create loads the layout, sets the ticks with showOptions, then sends every
 * selectchanged from a control whose name starts with ch_ to onOption. onOption writes link-phase
 * and link-mute straight into the controller's channel settings. It sends the USB option through
 * routing only when the value differs from the controller's. Both confirm_btn and closebtn end
 * with 1, since changes are never held back for undo.
 */
#include "ui/CPreferenceWnd.h"

#include "app/DebugLog.h"
#include "controller/EqualizerManager.h"

#include <QAbstractButton>

namespace nevrix {

CPreferenceWnd::CPreferenceWnd(QWidget* owner, EqualizerManager& controller)
    : KitWindow(owner), mCtl(controller) {
    setObjectName(QStringLiteral("PreferenceWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

bool CPreferenceWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_PREFERENCE"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("PreferenceWnd"));
    // Filled before the routes are added, so the initial ticks are not handled as user changes.
    showOptions();
    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("confirm_btn"),
            [this](const kit::Notification&) { done(1); })
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(1); })
        .onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_"),
                  [this](const kit::Notification& n) { onOption(n); });
    return true;
}

void CPreferenceWnd::showOptions() {
    const auto set = [this](const char* name, bool on) {
        if (auto* b = control<QAbstractButton>(QString::fromLatin1(name))) {
            b->setChecked(on);
        }
    };
    set("ch_link_phase", mCtl.channels().linkPhase);
    set("ch_link_mute", mCtl.channels().linkMute);
    set("ch_usb_udp", !mCtl.usbOption());
    set("ch_usb_scp", mCtl.usbOption());
}

void CPreferenceWnd::onOption(const kit::Notification& n) {
    auto* option = qobject_cast<QAbstractButton*>(n.sender.data());
    if (option == nullptr) {
        return;
    }
    const bool on = option->isChecked();
    DebugLog("on option %s DUI_MSGTYPE_SELECTCHANGED index %d\n", n.name.toUtf8().constData(), n.index);
    if (n.name == QLatin1String("ch_link_phase")) {
        mCtl.channels().linkPhase = on;
        DebugLog("m_pEqualizerManager->mLinkPhase %d\n", on ? 1 : 0);
    } else if (n.name == QLatin1String("ch_link_mute")) {
        mCtl.channels().linkMute = on;
        DebugLog("m_pEqualizerManager->mLinkMute %d\n", on ? 1 : 0);
    } else if (n.name == QLatin1String("ch_usb_udp") || n.name == QLatin1String("ch_usb_scp")) {
        // The pair raises a change for the option ticked and for the one that lost its tick: only
        // a change of the option goes to the device.
        const bool scp = n.name == QLatin1String("ch_usb_scp") ? on : !on;
        // Example: with usbOption() false, ticking ch_usb_scp gives scp true, and ch_usb_udp
        // losing its tick gives !false, also true. Both ask for the same value, and nothing is
        // sent when it already matches.
        if (scp != mCtl.usbOption()) {
            mCtl.routing().SetUsbOption(scp);
        }
    }
}

int CPreferenceWnd::Run(QWidget* owner, EqualizerManager& controller) {
    CPreferenceWnd wnd(owner, controller);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("preference window: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
