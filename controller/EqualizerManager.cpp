// The controller's construction, its ties to the window (messages, routes, the reply sink) and
// its end, which stops every worker before the link and the state go.

#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "controller/DeviceMonitor.h"
#include "controller/ReplyMessages.h"
#include "controller/WindowMessages.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "kit/ThemeColors.h"
#include "sim/VirtualBus.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>

namespace nevrix {

// Copies `text` with printf-like markers filled in. "%%" gives one "%". Each %d, %s or %S takes
// the next string of `args` in order, whatever its kind. A marker past the last argument, any
// other letter after "%", and a "%" at the very end are copied as they stand. Example: "%d of %d"
// with {"3","12"} gives "3 of 12"; with {"3"} alone it gives "3 of %d".
QString formatText(const QString& text, const QStringList& args) {
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%' && i + 1 < text.size()) {
            const QChar k = text[i + 1];
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if ((k == u'd' || k == u's' || k == u'S') && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The mirror exists from the initialiser list on, before any handler that reads it is registered;
// the history watch is installed last.
EqualizerManager::EqualizerManager(ControllerHost& host, DeviceLinkSetup setup)
    : mHost(host), mWnd(host.window()), mSetup(std::move(setup)), mState(std::make_unique<DeviceMirror>()) {
    // Filled in before the link is built, because a link built with a backend takes this clock.
    if (!mSetup.clock) {
        mSetup.clock = std::make_shared<device::SteadyClock>();
    }
    // Without a backend the link is built from its own defaults, and the setup's clock is not
    // handed to it.
    mLink = mSetup.backend ? std::make_unique<device::DspDevice>(mSetup.backend, mSetup.clock)
                           : std::make_unique<device::DspDevice>();
    // The sink posts link replies to this window; it only receives them once InitControls attaches
    // it to the link.
    mReplySink = std::make_unique<WindowReplySink>(mWnd.target());
    registerMessages();
    initEqualizer();
    initHistory();
}

EqualizerManager::~EqualizerManager() {
    // Plug events stop first, so no device change is posted while the rest is torn down.
    if (mSetup.bus) {
        mSetup.bus->setPlugListener({});
    }
    mMonitor.reset();
    // A worker may be inside a request: the stop flag ends its loop, closing the link cuts the
    // wait short, and only then is it joined.
    mWorkers.requestStop();
    // The link is detached from the reply sink before it closes; the join comes after the close.
    mLink->SetNotifyWindow(nullptr);
    mLink->CloseHIDDevice(false);
    mWorkers.stopAndJoin();
}

QWidget* EqualizerManager::control(const QString& name) const {
    return mWnd.control(name);
}

// Undo, redo and the A/B switch do nothing while this is true. It holds while any worker runs,
// while a connection read or a file task has not reported back, or while connecting.
bool EqualizerManager::busy() const {
    return mWorkers.running() > 0 || mReadRunning || mFileTaskRunning || mConnState == ConnState::Connecting;
}

void EqualizerManager::InitControls() {
    // Attached first, so replies from here on reach the window's handlers.
    mLink->SetNotifyWindow(mReplySink.get());
    const auto& cfg = currentModel();
    if (cfg.mENABLE_AUTO_ON) {
        if (auto* autoOn = qobject_cast<QAbstractButton*>(control(QStringLiteral("btn_auto_on")))) {
            autoOn->show();
            kit::setLiteralText(autoOn, QStringLiteral("DSP ON"));
            autoOn->setChecked(true);
        }
    }
    if (cfg.mENABLE_CS_AUTO) {
        // Cross-source automatic settings are kept by their own dialog; nothing else reads them yet.
        DebugLog("cs auto settings initialised\n");
    }
    // Besides the button, this sets mConnState, so the controller starts as Disconnected.
    setConnectButton(ConnState::Disconnected);
    routeControls();
    initChannels();
    initRoles();
    initSources();
    registerSceneMessages();
    showAutoSaveLabels();
}

void EqualizerManager::registerMessages() {
    // Wraps a member callback as a message handler. A message without a ReplyMessagePayload is
    // dropped without a call.
    const auto reply = [this](void (EqualizerManager::*callback)(const device::DeviceReply&)) {
        return [this, callback](kit::PostedMessage& m) {
            if (auto* p = m.payloadAs<ReplyMessagePayload>()) {
                (this->*callback)(p->reply);
            }
        };
    };
    mWnd.handleMessage(WM_READ_DSP_VALUE, reply(&EqualizerManager::ReadDspValueCallback));
    mWnd.handleMessage(WM_READ_MCU_VALUE, reply(&EqualizerManager::ReadMcuValueCallback));
    mWnd.handleMessage(WM_READ_KTV_VALUE, reply(&EqualizerManager::ReadKtvValueCallback));
    mWnd.handleMessage(WM_SAVE_SENCE, reply(&EqualizerManager::ReadSenceValueCallback));
    mWnd.handleMessage(WM_DSP_CONNECTED, [this](kit::PostedMessage&) { OnDspConnected(); });
    mWnd.handleMessage(WM_DSP_DISCONNECTED, [this](kit::PostedMessage&) { Disconnect(); });
    mWnd.handleMessage(WM_MCU_REBOOT, [this](kit::PostedMessage&) { OnDeviceRebooted(); });
    mWnd.handleMessage(WM_CTRL_FACTORY_DONE, [this](kit::PostedMessage& m) {
        OnFactoryResetDone(static_cast<FactoryResetEnd>(m.wParam()));
    });
    mWnd.handleMessage(WM_NEED_FORCE_UPDATE, [this](kit::PostedMessage&) { StartForceUpdate(); });
    mWnd.handleMessage(WM_DSP_FW_NEW, [this](kit::PostedMessage&) {
        const auto& cfg = currentModel();
        // Four numbers fill the tip's markers in this order: the device's main and slave firmware,
        // then the record's inner main and slave versions.
        mHost.showTipsBox(
            formatText(kit::LanguageTable::instance().resolve(QStringLiteral("${dsp_fw_new_tips}")),
                       {QString::number(profile().fwMainVer), QString::number(profile().fwSlaveVer),
                        QString::number(cfg.mINNER_FW_MAIN_VER), QString::number(cfg.mINNER_FW_SLAVE_VER)}));
    });
    mWnd.handleMessage(WM_READ_MCU_UNNORMAL, [this](kit::PostedMessage&) {
        mHost.showTipsBox(QStringLiteral("${device_status_unnormal}"));
        RunUpdateWindow();
    });
    // A message without a payload still ends the read: onReadDone gets an empty ReadDonePayload(0,
    // false). The code in wParam is narrowed through intptr_t to int.
    mWnd.handleMessage(WM_CTRL_READ_DONE, [this](kit::PostedMessage& m) {
        const auto* done = m.payloadAs<ReadDonePayload>();
        const ReadDonePayload nothing(0, false);
        onReadDone(static_cast<int>(static_cast<std::intptr_t>(m.wParam())),
                   done != nullptr ? *done : nothing);
    });
    mWnd.handleMessage(WM_CTRL_CONNECT_DONE,
                       [this](kit::PostedMessage& m) { onCachedConnectDone(static_cast<int>(m.lParam())); });
    // Each tick with rounds left queues one volume request and counts down. The first tick that
    // finds zero stops the timer. With 2 rounds left: request, request, then stop on the third
    // tick.
    mWnd.handleTimer(GET_MAIN_VOLUME_TIMER, [this] {
        DebugLog("GET_MAIN_VOLUME_TIMER, getMainVolumeTimer=%d\n", mMainVolumePolls);
        if (mMainVolumePolls > 0) {
            // Queued: the window must not wait on the reply; it comes back as a DSP_VOLUME reply.
            mLink->Request(device::PacketType::Dsp, device::raw(device::DspSub::Volume), device::OpType::Get,
                           {}, false);
            --mMainVolumePolls;
        } else {
            mWnd.stopTimer(GET_MAIN_VOLUME_TIMER);
        }
    });
    registerFileMessages();
    registerEqTextRoutes();
    mWnd.handleMessage(WM_CTRL_PROFILE_VIEW, [this](kit::PostedMessage&) { SetReadProfileToView(); });
    // Open message boxes are closed before the plug or unplug is handled, since the device they
    // speak of may have gone. The path arrives as UTF-8 and becomes UTF-16 here.
    mWnd.handleMessage(WM_CTRL_DEVICE_CHANGE, [this](kit::PostedMessage& m) {
        if (auto* change = m.payloadAs<DeviceChangePayload>()) {
            const std::u16string path = fromUtf8(change->path);
            mHost.closeMessageBoxes();
            if (change->arrived) {
                DevicePlugin(path);
            } else {
                DevicePlugOut(path);
            }
        }
    });
}

void EqualizerManager::routeControls() {
    auto& main = mWnd.router().table(QStringLiteral("main"));
    main.on(QStringLiteral("click"), QStringLiteral("btnConnect"),
            [this](const kit::Notification&) { Connect(true); });
    main.on(QStringLiteral("dbclick"), QStringLiteral("btn_devices"),
            [this](const kit::Notification&) { EditDeviceName(); });
    main.on(QStringLiteral("itemselect"), QStringLiteral("btn_devices"),
            [this](const kit::Notification&) { SetDevice(); });
    main.on(QStringLiteral("return|killfocus"), QStringLiteral("edit_device_name"),
            [this](const kit::Notification&) { EndEditDeviceName(); });
    auto& menu = mWnd.router().table(QStringLiteral("menu"));
    menu.on(QStringLiteral("menuclick"), QStringLiteral("option_item_reset_default"),
            [this](const kit::Notification&) { ResetMcuFactoryDefault(); });
    menu.on(QStringLiteral("menuclick"), QStringLiteral("option_item_firmware_upgrade"),
            [this](const kit::Notification&) { RunUpdateWindow(); });
}

// The stored path is kept only when SelectDevice finds it in the fresh list (result 0 or more);
// otherwise the first device is chosen. The connect at start-up shows no failure box.
void EqualizerManager::StartWithFirstDevice() {
    UpdateDeviceList();
    if (mSelDevicePath.empty() || SelectDevice(fromUtf8(mSelDevicePath)) < 0) {
        SelectFirstDevice();
    }
    Connect(false);
    // Captures only the window's target, not the controller. Plug events from the bus thread or
    // the monitor therefore reach the controller as WM_CTRL_DEVICE_CHANGE on the window's thread.
    const auto onChange = [target = mWnd.target()](const std::string& path, bool arrived) {
        target.post(WM_CTRL_DEVICE_CHANGE, 0, 0, std::make_unique<DeviceChangePayload>(path, arrived));
    };
    if (mSetup.bus) {
        mSetup.bus->setPlugListener(onChange);
    } else {
        // Device watching begins only after the first connect attempt. With no backend the monitor
        // gets an empty backend pointer.
        mMonitor = std::make_unique<DeviceMonitor>(mSetup.backend ? mSetup.backend
                                                                  : std::shared_ptr<device::HidBackend>(),
                                                   DeviceMonitor::Mode::Udev, onChange);
    }
}

void EqualizerManager::setConnectButton(ConnState state) {
    // Stored before the control lookup, so the state changes even when the page has no connect
    // button.
    mConnState = state;
    auto* button = control(QStringLiteral("btnConnect"));
    if (button == nullptr) {
        return;
    }
    const auto& cfg = currentModel();
    // Indexed by the enum's value: Disconnected 0, Connecting 1, Connected 2. A new state needs a
    // key here in the same place.
    static const char* const kKeys[] = {"${btn_disconnected}", "${btn_connecting}", "${btn_connected}"};
    kit::setKeyText(button, QString::fromUtf8(kKeys[static_cast<int>(state)]));
    const bool connected = state == ConnState::Connected;
    if (QWidget* offline = control(QStringLiteral("label_offline"))) {
        offline->setVisible(state == ConnState::Disconnected);
    }
    if (auto* sbutton = qobject_cast<kit::CSButtonUI*>(button)) {
        sbutton->setSelected(connected);
    }
    // Only the record's low 24 bits are used. Example: 0xFF336699 becomes 0x336699.
    QColor colour = connected ? QColor(Qt::white) : QColor::fromRgb(cfg.mDISCONNECT_BUTTON_COLOR & 0xFFFFFFu);
    // The record's colour, lightened where the skin's button face would swallow it.
    if (const auto face = kit::themeColor(QStringLiteral("connect"), 0); face && !connected) {
        colour = kit::readableOn(colour, face->background);
    }
    button->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

} // namespace nevrix
