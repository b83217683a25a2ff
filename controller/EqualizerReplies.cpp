// Device replies on the page: each callback applies the reply to the mirrored state (apart from
// any widget, in ReplyApply) and then refreshes the controls that show what changed. Replies of
// stored scenes never reach a control, and no reply sends anything to the device.

#include "controller/Connection.h"
#include "controller/EqualizerManager.h"
#include "controller/ReplyApply.h"
#include "controller/ReplyMessages.h"

#include "app/DebugLog.h"
#include "controller/WindowMessages.h"
#include "device/Packet.h"
#include "kit/CCircleProgressUI.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include <cmath>

namespace nevrix {

namespace {

QString num(int v) {
    return QString::number(v);
}

// A kit::CSButtonUI shows the state through its selected flag; any other button changes only if it
// is checkable. Widgets that are neither, and a missing control, are left as they are.
void setChecked(QWidget* w, bool on) {
    if (auto* sb = qobject_cast<kit::CSButtonUI*>(w)) {
        sb->setSelected(on);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->isCheckable()) {
            b->setChecked(on);
        }
    }
}

// The value is clamped to the slider's own range first, so a reply outside it pins the slider to
// an end: with a range of -600..120, a value of 200 shows as 120.
void setSlider(QWidget* w, int v) {
    if (auto* s = qobject_cast<QSlider*>(w)) {
        s->setValue(std::clamp(v, s->minimum(), s->maximum()));
    }
}

// A control the page does not have is skipped, so replies for models without that control cost
// nothing.
void setText(QWidget* w, const QString& text) {
    if (w != nullptr) {
        kit::setLiteralText(w, text);
    }
}

// An index outside the list leaves the current selection: index 5 on a three-item combo changes
// nothing.
void setComboIndex(QWidget* w, int index) {
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (index >= 0 && index < c->count()) {
            c->setCurrentIndex(index);
        }
    }
}

} // namespace

// Each case reads the profile as it stands after the reply was applied and redraws only the
// controls of that item; no case writes to the device.
void EqualizerManager::applyChange(const ViewChange& change) {
    const Profile& p = profile();
    const auto& cfg = currentModel();
    switch (change.item) {
    case ViewItem::None:
    case ViewItem::Stored:
        // None means the reply changed nothing shown, and Stored replies belong to stored scenes,
        // which have no controls on the page.
        return;
    case ViewItem::Source:
        showSource();
        return;
    case ViewItem::MainVolume:
        // The timer is stopped before the value is shown, as ReadDspValueCallback does when it
        // drops a reply to our own send.
        mWnd.stopTimer(GET_MAIN_VOLUME_TIMER);
        showMainVolume();
        return;
    case ViewItem::MainMute:
        setChecked(control(QStringLiteral("main_mute")), p.mainVolumeMute);
        return;
    case ViewItem::Filter:
        // The crossover and equalizer show only the current output channel, so a reply for another
        // channel stays in the profile until that channel is selected and SetFreqDivider reads it.
        if (change.ch == p.currOutChannel) {
            SetFreqDivider(change.ch); // with the slope list the type allows
            UpdateEqualizer(-1);
        }
        return;
    case ViewItem::EqBand:
        if (change.ch == p.currOutChannel) {
            showEqRow(change.ch, change.band);
            UpdateEqualizer(-1);
        }
        return;
    case ViewItem::Trim:
        // The live gain is what the slider can show: its range bounds what the device said. The
        // strip then shows it as an edit does, through the channel view, "${off}" included.
        if (auto* slider =
                qobject_cast<QSlider*>(control(QStringLiteral("slider_ch_volume_") + num(change.ch)))) {
            // This writes to the live profile, not through the const p; the gain is rounded to
            // tenths and bounded by the slider's range. For example, 3.14 becomes lround(31.4) =
            // 31, then 3.1; with a slider maximum of 120, a gain of 15.0 becomes 150, clamped to
            // 120, then 12.0. Without the slider, the gain is left untouched.
            float& gain = profile().channels[change.ch].gain;
            gain = static_cast<float>(std::clamp(static_cast<int>(std::lround(gain * 10.0f)),
                                                 slider->minimum(), slider->maximum())) /
                   10.0f;
        }
        showChannel(change.ch);
        return;
    case ViewItem::Delay:
    case ViewItem::MuteCh:
    case ViewItem::Solo:
        showChannel(change.ch);
        return;
    case ViewItem::Phase:
        showChannel(change.ch);
        DebugLog("channel %d phase seleted %d\n", change.ch, p.channels[change.ch].phase ? 1 : 0);
        return;
    case ViewItem::MixCh:
        // Here change.value names the source the mix belongs to: the routing checkboxes show only
        // the current source, but the mixer listener is told about every source.
        if (change.value == p.source) {
            showInputs(change.ch);
        }
        tellMixer(MixerListener::Change::Levels, change.value);
        return;
    case ViewItem::Mixer:
        tellMixer(MixerListener::Change::Levels, change.value);
        if (mRouting && change.value == p.source) {
            mRouting->ShowRouting(); // the outputs that take inputs may have changed
        }
        return;
    case ViewItem::Clip:
        tellMixer(MixerListener::Change::Clip, change.value);
        return;
    case ViewItem::EqBypass:
        if (change.ch == p.currOutChannel) {
            setChecked(control(QStringLiteral("btn_bypass")), p.channels[change.ch].bypass);
            showEqRows(change.ch);
            UpdateEqualizer(-1);
        }
        return;
    case ViewItem::InputThreshold:
        if (cfg.mENABLE_NOISE_SWITCH) {
            if (QWidget* noise = control(QStringLiteral("option_noise"))) {
                // A threshold of exactly -60 is shown as the open state; any other value shows the
                // closed text and unchecks the switch.
                const bool open = p.inputThreshold == -60;
                kit::setKeyText(noise,
                                open ? QStringLiteral("${noise_open}") : QStringLiteral("${noise_close}"));
                setChecked(noise, open);
            }
        }
        return;
    case ViewItem::AutoOn:
        setChecked(control(QStringLiteral("btn_auto_on")), p.autoEffectOn != 0);
        return;
    case ViewItem::Acc:
        setSlider(control(QStringLiteral("slider_acc")), p.acc);
        if (auto* slider = qobject_cast<QSlider*>(control(QStringLiteral("slider_acc")))) {
            // The off test reads the slider after setSlider clamped it, so an acc below the
            // slider's minimum also shows "${off}", unless the model sets mNO_OFF_FOR_ACC.
            const bool off = slider->value() == slider->minimum() && !cfg.mNO_OFF_FOR_ACC;
            if (QWidget* edit = control(QStringLiteral("edit_acc"))) {
                if (off) {
                    kit::setKeyText(edit, QStringLiteral("${off}"));
                } else {
                    setText(edit, num(slider->value()));
                }
            }
        }
        return;
    case ViewItem::Link:
    case ViewItem::Lock:
    case ViewItem::AmpMute:
    case ViewItem::RemOut:
    case ViewItem::SpkOhm:
    case ViewItem::SpkOhm13_21:
    case ViewItem::NoiseGate:
        showSwitches();
        return;
    case ViewItem::ChType:
        // While the speakers are held, the output types are not redrawn; the flag records that
        // they are out of date, and showProfile clears it when it redraws them.
        if (mSpeakersHeld) {
            mSpeakersStale = true;
        } else if (mRoles) {
            mRoles->ShowOutputTypes();
        }
        return;
    case ViewItem::Bridge:
        // Shown only: the pairs' channels are as the device has them, and a reply sends nothing.
        if (mRoles) {
            mRoles->ShowBridges(false);
        }
        tellMixer(MixerListener::Change::Bridges, -1);
        return;
    case ViewItem::UsbOption:
        ShowSourceItems();
        return;
    case ViewItem::Compressor:
        // Shown by the source-menu and compressor views of their features.
        return;
    case ViewItem::Handshake:
        // A band of 1 marks a mismatch reply: the tip shows the value and the model is not
        // changed.
        if (change.band == 1) {
            mHost.showTipsBox(QStringLiteral("%1 %2").arg(
                kit::LanguageTable::instance().resolve(QStringLiteral("${device_not_match}")),
                num(change.value)));
            return;
        }
        {
            // The model found from the reply is made current and its parameters are given to the
            // link before the ID check, so currentModel() is read again afterwards rather than
            // reusing cfg.
            const int index = findModel(change.value);
            changeModel(index, mHost.reloadTarget());
            applyModelParams(*mLink);
            DebugLog("MCU_HANDSHAKE model=%d, version:%d.%d, normal_mode=%d\n", p.model, p.fwMainVer,
                     p.fwSlaveVer, mLink->normal_mode());
            const auto& now = currentModel();
            // The mismatch tip is shown only for models that check their ID, and only when the
            // link reports normal mode 1.
            if (now.mCheckID && p.model != now.mFwModelID && mLink->normal_mode() == 1) {
                mHost.showTipsBox(QStringLiteral("%1 %2").arg(
                    kit::LanguageTable::instance().resolve(QStringLiteral("${device_not_match}")),
                    num(p.model)));
            }
        }
        return;
    case ViewItem::DspStatus:
        // Any DSP status reply ends the connection; only a value of 0 also tells the user why.
        Disconnect();
        if (change.value == 0) {
            mHost.showTipsBox(QStringLiteral("${dsp_is_off}"));
        }
        return;
    }
}

void EqualizerManager::ReadDspValueCallback(const device::DeviceReply& reply) {
    DebugLog("ReadDspValueCallback 0x%02x\n", reply.wParam);
    // Only an int32 volume reply that TakeMainVolumeReply refuses is dropped here; with no channel
    // logic, or any other reply, the code falls through to the common path.
    if (const auto* v = std::get_if<std::int32_t>(&reply.payload);
        v != nullptr && reply.wParam == device::raw(device::DspSub::Volume) && mChannels &&
        !mChannels->TakeMainVolumeReply(*v)) {
        // The answer to a send of ours: the page already shows that value, or a newer one.
        mWnd.stopTimer(GET_MAIN_VOLUME_TIMER);
        return;
    }
    // The reply is applied to the state first, then shown, then passed to the parameters dialog;
    // the normal-mode flag is read from the link on each reply.
    const ViewChange change = applyReply(*mState, reply, mLink->normal_mode() == 1);
    applyChange(change);
    tellParameters(change);
}

void EqualizerManager::ReadMcuValueCallback(const device::DeviceReply& reply) {
    DebugLog("ReadMcuValueCallback 0x%02x\n", reply.wParam);
    const ViewChange change = applyReply(*mState, reply, mLink->normal_mode() == 1);
    applyChange(change);
    tellParameters(change);
}

void EqualizerManager::ReadKtvValueCallback(const device::DeviceReply& reply) {
    DebugLog("ReadKtvValueCallback 0x%02x\n", reply.wParam);
    const ViewChange change = applyReply(*mState, reply, mLink->normal_mode() == 1);
    applyChange(change);
    tellParameters(change);
}

// Redraws the parameter controls from the profile as it stands, using the same cases a reply
// would, without any reply arriving.
void EqualizerManager::ShowParameterControls() {
    applyChange({ViewItem::Acc});
    applyChange({ViewItem::NoiseGate});
    applyChange({ViewItem::InputThreshold});
}

void EqualizerManager::tellParameters(const ViewChange& change) {
    // After the page: the dialog shows what the profile now holds.
    if (mParameters != nullptr && change.item != ViewItem::None) {
        mParameters->parameterReply();
    }
}

void EqualizerManager::ReadSenceValueCallback(const device::DeviceReply& reply) {
    DebugLog("ReadSenceValueCallback 0x%02x\n", reply.wParam);
    // Unlike the other three callbacks, this one never tells the parameters dialog.
    applyChange(applyReply(*mState, reply, mLink->normal_mode() == 1));
}

void EqualizerManager::showSource() {
    // Shown only: a reply or a profile being shown never switches the device.
    if (mRouting && mRoutingView) {
        mRoutingView->showSource(profile().source);
        mRouting->ShowRouting();
    } else {
        setComboIndex(control(QStringLiteral("btn_input_source")), profile().source);
    }
    tellMixer(MixerListener::Change::Levels, profile().source);
}

// The mute button is set here too, so every path that shows the volume also shows the mute state.
void EqualizerManager::showMainVolume() {
    const Profile& p = profile();
    // Slider, ring and edit as an edit shows them, so a reply and an edit never disagree.
    if (mChannelView) {
        mChannelView->showMainVolume(p.mainVolume,
                                     ChannelLogic::MainVolumeText(static_cast<float>(p.mainVolume)));
    }
    setChecked(control(QStringLiteral("main_mute")), p.mainVolumeMute);
}

void EqualizerManager::showCrossover(int ch) {
    // An out-of-range channel shows nothing; the frequency edits read as, for example, "80Hz".
    if (ch < 0 || ch >= kOutputSlots) {
        return;
    }
    const Crossover& x = profile().channels[ch].crossover;
    setComboIndex(control(QStringLiteral("hp_type")), x.hp.type);
    setComboIndex(control(QStringLiteral("hp_slop")), x.hp.slope);
    setText(control(QStringLiteral("hp_freq")), QStringLiteral("%1Hz").arg(x.hp.fs));
    setComboIndex(control(QStringLiteral("lp_type")), x.lp.type);
    setComboIndex(control(QStringLiteral("lp_slop")), x.lp.slope);
    setText(control(QStringLiteral("lp_freq")), QStringLiteral("%1Hz").arg(x.lp.fs));
}

void EqualizerManager::showBand(int ch, int band) {
    const EqBand* bands = profile().bands(ch);
    // A channel with no bands gives a null array and nothing is shown.
    if (bands == nullptr || band < 0 || band >= kEqBandSlots) {
        return;
    }
    const EqBand& b = bands[band];
    const QString n = num(band);
    setText(control(QStringLiteral("eq_freq_") + n), num(b.freq));
    setText(control(QStringLiteral("eq_q_") + n), QString::number(static_cast<double>(b.eqFactor), 'f', 2));
    setText(control(QStringLiteral("eq_gain_") + n), QString::number(static_cast<double>(b.eqGain), 'f', 1));
    // The gain slider counts tenths of a unit: a gain of -3.5 sets it to -35, clamped to the
    // slider's range.
    setSlider(control(QStringLiteral("eq_slider_") + n), static_cast<int>(std::lround(b.eqGain * 10.0f)));
    setChecked(control(QStringLiteral("pt_enable_") + n), b.enable);
}

void EqualizerManager::showChannel(int ch) {
    if (mChannels) {
        mChannels->ShowChannel(ch);
    }
}

void EqualizerManager::showInputs(int ch) {
    if (ch < 0 || ch >= kInputSlots) {
        return;
    }
    const Profile& p = profile();
    // The source is clamped so that a bad source index still reads a valid row of inputs.
    const int source = std::clamp(p.source, 0, kSourceCount - 1);
    const int mask = p.inputs[source][ch];
    for (int in = 1; in <= std::min(currentModel().mMAX_INPUT_CHANNEL_NUMBER, 32); ++in) {
        // Bit in-1 of the mask checks input in: a mask of 5 checks inputs 1 and 3. The loop stops
        // at 32 inputs, the width of the mask.
        setChecked(control(QStringLiteral("option_ch_in%1_%2").arg(in).arg(ch)), (mask >> (in - 1)) & 1);
    }
}

void EqualizerManager::showSwitches() {
    const Profile& p = profile();
    if (mChannels) {
        mChannels->ShowSwitches();
    }
    setChecked(control(QStringLiteral("btn_lock_output")), p.lockMode);
    setChecked(control(QStringLiteral("btn_link_output")), p.linkMode);
}

// Passes afterRead as true, which reaches ShowBridges.
void EqualizerManager::SetReadProfileToView() {
    showProfile(true);
}

void EqualizerManager::showProfile(bool afterRead) {
    DebugLog(">SetReadProfileToView\n");
    const Profile& p = profile();
    // Channels are capped both by the model and by the profile's slots.
    const int n = std::min(currentModel().mOUT_CHANNEL_NUMBER, kOutputSlots);
    showSource();
    showMainVolume();
    showCrossover(p.currOutChannel);
    if (QWidget* mode = control(QStringLiteral("btn_arg_eq"))) {
        kit::setKeyText(mode, p.peqMode ? QStringLiteral("${peq_mode}") : QStringLiteral("${geq_mode}"));
    }
    showSwitches();
    // The output types are redrawn just below, so nothing held stays out of date.
    mSpeakersStale = false;
    if (mRoles) {
        mRoles->ShowOutputTypes();
    }
    for (int c = 0; c < n; ++c) {
        showChannel(c);
        showInputs(c);
    }
    DebugLog("link_mode = %d", p.linkMode ? 1 : 0);
    for (int c = 0; c < n; ++c) {
        // Exactly one channel button is selected, the current one; a current channel outside
        // 0..n-1 leaves them all unselected.
        setChecked(control(QStringLiteral("ch_enable_") + num(c)), c == p.currOutChannel);
    }
    const EqBand* bands = p.bands(p.currOutChannel);
    // Only the bands the current channel shows are drawn, and none at all if it has no band array.
    for (int b = 0; bands != nullptr && b < p.shownBandCount(p.currOutChannel); ++b) {
        showBand(p.currOutChannel, b);
    }
    // The index is clamped so that a bad current channel cannot read outside channels.
    setChecked(control(QStringLiteral("btn_bypass")),
               p.channels[std::clamp(p.currOutChannel, 0, kOutputSlots - 1)].bypass);
    SetFreqDivider(p.currOutChannel);
    showEqRows(p.currOutChannel);
    if (mRoles) {
        mRoles->ShowBridges(afterRead);
    }
    // The curve is redrawn after the crossover, bands and rows are shown, since it draws what they
    // hold.
    UpdateEqualizer(-1);
    if (mChannels) {
        mChannels->ShowLinkState();
    }
    DebugLog("<SetReadProfileToView\n");
}

} // namespace nevrix
