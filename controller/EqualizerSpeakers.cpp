// The car picture's speakers over the controls of the main page: a speaker's click shows the
// channels that drive it, its delay edit the first of them. The delay values themselves go through
// the channel logic, so a speaker's edit and a channel's edit are one and the same change.

#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace nevrix {

void EqualizerManager::SetSpeakerFocus(int type) {
    DebugLog("on %s index %d\n", "EqualizerManager::SetSpeakerFocus", type);
    if (type < 1 || type > kMaxOutputType) {
        return;
    }
    // One speaker is selected at a time, as the options of one group are.
    for (int r = 1; r <= kMaxOutputType; ++r) {
        if (auto* speaker = qobject_cast<QAbstractButton*>(control(QStringLiteral("speaker_%1").arg(r)));
            speaker != nullptr && speaker->isCheckable()) {
            speaker->setChecked(r == type);
        }
    }
    const Profile& p = profile();
    const int count =
        std::clamp(p.outChannelCount, 0, std::min(currentModel().mOUT_CHANNEL_NUMBER, kOutputSlots));
    // Every channel of the role is activated in turn; the last one stays shown.
    for (int ch = 0; ch < count; ++ch) {
        if (p.outputs[ch] == type) {
            SelectShownChannel(ch);
        }
    }
}

void EqualizerManager::OnSpeakerDelayFocus(int type) {
    const int ch = mChannels->FirstChannelOfType(type);
    if (ch < 0) {
        return;
    }
    SelectShownChannel(ch);
    if (auto* edit = qobject_cast<QLineEdit*>(control(QStringLiteral("spk_delay_%1").arg(type)))) {
        edit->selectAll();
    }
}

void EqualizerManager::RefreshSpeakerView(int ch) {
    if (!mRoleView || ch < 0 || ch >= kOutputSlots) {
        return;
    }
    if (mSpeakersHeld) {
        mSpeakersStale = true;
        return;
    }
    const int type = profile().outputs[ch];
    if (type >= 1 && type <= kMaxOutputType) {
        mRoleView->showSpeaker(type, ch);
    }
}

} // namespace nevrix
