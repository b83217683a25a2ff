// The input sources on the main page: the source combo and its menu, the routing options of each
// output for the active source, and the open mixer window's share of the replies. The decisions
// are InputRouting's; this file only shows them.

#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "controller/WindowMessages.h"
#include "kit/CSButtonUI.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListView>

namespace nevrix {

namespace {

class PageRoutingView : public RoutingView {
public:
    PageRoutingView(kit::KitWindow& wnd, EqualizerManager& controller) : mWnd(wnd), mController(controller) {}

    void showSource(int source) override {
        if (auto* combo = qobject_cast<QComboBox*>(mWnd.control(QStringLiteral("btn_input_source")))) {
            if (source >= 0 && source < combo->count()) {
                combo->setCurrentIndex(source); // a program change raises no notification
            }
        }
    }

    void showRouting(int ch, int inputs, std::uint32_t mask) override {
        const int count = std::clamp(currentModel().mMAX_INPUT_CHANNEL_NUMBER, 0, 32);
        for (int in = 1; in <= count; ++in) {
            QWidget* option = mWnd.control(QStringLiteral("option_ch_in%1_%2").arg(in).arg(ch));
            if (option == nullptr) {
                continue;
            }
            const bool used = in <= inputs;
            const bool on = used && ((mask >> (in - 1)) & 1u) != 0;
            if (auto* sb = qobject_cast<kit::CSButtonUI*>(option)) {
                sb->setSelected(on);
            } else if (auto* b = qobject_cast<QAbstractButton*>(option); b != nullptr && b->isCheckable()) {
                b->setChecked(on);
            }
            option->setVisible(used);
            option->setEnabled(used && ch < routedChannels());
        }
    }

    void showSourceItems() override { mController.ShowSourceItems(); }
    void pollMainVolume() override { mController.pollMainVolume(10); }

private:
    // The routing options of the outputs beyond the count chosen on model 47 are disabled.
    int routedChannels() const {
        const auto& cfg = currentModel();
        if (cfg.mSwModelID != 47 || mController.profile().routedOutCount <= 0) {
            return cfg.mOUT_CHANNEL_NUMBER;
        }
        return mController.profile().routedOutCount;
    }

    kit::KitWindow& mWnd;
    EqualizerManager& mController;
};

} // namespace

void EqualizerManager::initSources() {
    mRoutingView = std::make_unique<PageRoutingView>(mWnd, *this);
    mRouting = std::make_unique<InputRouting>(profile(), *mLink, *mRoutingView, mState->usbOption,
                                              [this] { return mConnState == ConnState::Connected; });
    ShowSourceItems();
    mRouting->ShowRouting();
}

void EqualizerManager::SetInputSource(int index) {
    DebugLog("on %s index %d\n", "EqualizerManager::SetInputSource", index);
    if (mRouting && index >= 0 && index < kSourceCount) {
        mRouting->SetInputSourceTo(index);
    }
}

void EqualizerManager::ShowSourceItems() {
    auto* combo = qobject_cast<QComboBox*>(control(QStringLiteral("btn_input_source")));
    if (combo == nullptr) {
        return;
    }
    if (auto* list = qobject_cast<QListView*>(combo->view())) {
        for (int s = 0; s < std::min(combo->count(), kSourceCount); ++s) {
            list->setRowHidden(s, !sourceOffered(s, mState->usbOption));
        }
    }
}

void EqualizerManager::tellMixer(MixerListener::Change change, int source) {
    if (mMixer != nullptr) {
        mMixer->mixerReply(change, source);
    }
}

} // namespace nevrix
