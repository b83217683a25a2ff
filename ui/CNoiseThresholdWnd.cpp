// The input noise threshold with the live noise of each input. The meters are asked for every
// 500 ms while the dialog is open over an open link, and only then: the timer stops with the
// closing buttons and with the window, and the link's input-noise target goes with the window.

#include "ui/ParameterWnds.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ReplyMessages.h"
#include "controller/WindowMessages.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace nevrix {

namespace {

using kit::Notification;

// The device's noise replies, posted to the dialog from the thread that read them.
class NoiseSink final : public device::ReplySink {
public:
    explicit NoiseSink(kit::MessageTarget target) : mTarget(std::move(target)) {}
    void post(device::DeviceReply reply) override {
        const auto wParam = reply.wParam;
        mTarget.post(WM_READ_DSP_VALUE, wParam, 0, std::make_unique<ReplyMessagePayload>(std::move(reply)));
    }

private:
    kit::MessageTarget mTarget;
};

QString meterName(const char* prefix, int i) {
    return QString::fromUtf8(prefix) + QString::number(i);
}

} // namespace

CNoiseThresholdWnd::CNoiseThresholdWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_NOISE_THRESHOLD", "NoiseThresholdWnd") {}

CNoiseThresholdWnd::~CNoiseThresholdWnd() {
    stopPolling();
    // Nothing reaches this window once it goes; the link's notify lock makes this final.
    mCtl.link().SetNotifyTarget(device::NotifyTarget::Noise, nullptr);
}

bool CNoiseThresholdWnd::build(QString* error) {
    if (!instantiate(QStringLiteral("meters"), QStringLiteral("xml/noise_meter.ui"), 0, kMeterRows, error)) {
        return false;
    }
    const QString offText = kit::LanguageTable::instance().resolve(QStringLiteral("${off}"));
    bindRows(noiseThresholdRows(profile(), link(), offText.toStdString()),
             [this](int) { mCtl.ShowParameterControls(); });

    mMeters = noiseMeterCount(profile());
    for (int i = 0; i < kMeterRows; ++i) {
        if (auto* bar = control<QProgressBar>(meterName("progress_", i))) {
            bar->setRange(-100, 0);
            bar->setValue(-100);
        }
        if (QWidget* label = control(meterName("in_", i))) {
            kit::setLiteralText(label, QStringLiteral("IN%1").arg(i + 1));
            label->setVisible(i < mMeters);
        }
        if (QWidget* group = control(meterName("prg_group_", i))) {
            group->setVisible(i < mMeters);
        }
    }
    if (currentModel().mNOISE_GATE_HAS_TWO_LAYER) {
        if (QWidget* second = control(QStringLiteral("progress_bar_array_1"))) {
            second->setVisible(mMeters > 16);
        }
    }

    mSink = std::make_unique<NoiseSink>(target());
    link().SetNotifyTarget(device::NotifyTarget::Noise, mSink.get());
    handleMessage(WM_READ_DSP_VALUE, [this](kit::PostedMessage& m) {
        if (auto* p = m.payloadAs<ReplyMessagePayload>()) {
            if (const auto* r = std::get_if<device::InputNoiseRecord>(&p->reply.payload)) {
                showNoise(*r);
            }
        }
    });
    handleTimer(kPollTimer, [this] {
        DebugLog("WM_TIMER %d\n", kPollTimer);
        poll();
    });
    if (link().IsOpen() && mMeters > 0) {
        setTimer(kPollTimer, kPollMs);
    }
    // The closing buttons stop the meters first: this table is tried before the modal one.
    auto& closing = router().table(QStringLiteral("closing"));
    for (const char* name : {"confirm_btn", "cancel_btn", "closebtn"}) {
        closing.on(QStringLiteral("click"), QString::fromUtf8(name),
                   [this](const Notification&) { stopPolling(); });
    }
    return true;
}

void CNoiseThresholdWnd::stopPolling() {
    mStopping = true;
    stopTimer(kPollTimer);
}

void CNoiseThresholdWnd::poll() {
    if (mStopping || mMeters <= 0) {
        return;
    }
    link().Get_Input_Noise(0, mMeters - 1, false);
}

void CNoiseThresholdWnd::showNoise(const device::InputNoiseRecord& r) {
    DebugLog("input noise value %.1f %.1f %.1f %.1f %.2f %.1f\n", static_cast<double>(r.noise[0]),
             static_cast<double>(r.noise[1]), static_cast<double>(r.noise[2]),
             static_cast<double>(r.noise[3]), static_cast<double>(r.noise[4]),
             static_cast<double>(r.noise[5]));
    for (int i = 0; i < mMeters && i < static_cast<int>(r.noise.size()); ++i) {
        if (i < r.first || i > r.last) {
            continue;
        }
        const float noise = r.noise[static_cast<std::size_t>(i)];
        if (QWidget* text = control(meterName("noise_", i))) {
            kit::setLiteralText(text, QString::asprintf(" %.1f", static_cast<double>(noise)));
        }
        if (auto* bar = control<QProgressBar>(meterName("progress_", i))) {
            bar->setValue(std::clamp(static_cast<int>(std::lround(noise)), bar->minimum(), bar->maximum()));
        }
    }
}

void CNoiseThresholdWnd::keyPressEvent(QKeyEvent* e) {
    // Up and down anywhere in the dialog step the threshold, as they do in its edit.
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        if (values().rows().Step(0, e->key() == Qt::Key_Up)) {
            values().showAll();
            mCtl.ShowParameterControls();
        }
        if (QLineEdit* edit = values().edit(0)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    CParameterWnd::keyPressEvent(e);
}

} // namespace nevrix
