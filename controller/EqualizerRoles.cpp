// Speaker roles and bridges over the controls of the main page: the output buttons, the car
// picture's speakers, the bridge switches, and the bridge worker.

#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "controller/WindowMessages.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"
#include "kit/Skin.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <functional>

namespace nevrix {

namespace {

// The bridge worker's result: the profile copy it changed. Outside the other ranges.
constexpr unsigned WM_CTRL_BRIDGE_DONE = 1311;

// Carries the worker's changed profile by value to the page's thread, where WM_CTRL_BRIDGE_DONE
// takes it.
struct BridgeDonePayload final : kit::MessagePayload {
    explicit BridgeDonePayload(Profile p) : profile(std::move(p)) {}
    Profile profile;
};

// The bridge worker closes the loading window when it ends, however it ends.
class BridgeLoadingCloser {
public:
    explicit BridgeLoadingCloser(kit::MessageTarget target) : mTarget(std::move(target)) {}
    // Because it is built at the start of the worker, the close is posted whether the worker
    // returns or throws; being non-copyable, it posts it only once.
    ~BridgeLoadingCloser() { mTarget.post(WM_CLOSE_LOADING); }
    BridgeLoadingCloser(const BridgeLoadingCloser&) = delete;
    BridgeLoadingCloser& operator=(const BridgeLoadingCloser&) = delete;

private:
    kit::MessageTarget mTarget;
};

void setChecked(QWidget* w, bool on) {
    if (auto* sb = qobject_cast<kit::CSButtonUI*>(w)) {
        sb->setSelected(on);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && b->isCheckable()) {
        b->setChecked(on);
    }
}

// The speaker's delay edit reads in the page's unit, without the unit's name.
QString speakerDelayText(float ms, int unit) {
    // Centimetres and inches scale linearly from the model's maximum delay: with a maximum of 20
    // ms and 680 cm, 5 ms reads as 170. A maximum of zero or less is taken as 1 ms so the division
    // is defined. Any other unit reads in milliseconds, with three decimals.
    const auto& cfg = currentModel();
    const double maxMs = cfg.mMAX_DELAY_MS > 0 ? cfg.mMAX_DELAY_MS : 1.0;
    if (unit == ChannelLogic::kCm) {
        return QString::number(std::lround(static_cast<double>(ms) * cfg.mMAX_DELAY_CM / maxMs));
    }
    if (unit == ChannelLogic::kInch) {
        return QString::number(std::lround(static_cast<double>(ms) * cfg.mMAX_DELAY_INCH / maxMs));
    }
    return QString::number(static_cast<double>(ms), 'f', 3);
}

// SpeakerRoles draws through this view. delayUnit is checked before use, but the other four
// callbacks are called as they are, so they must be set before SpeakerRoles calls them, as
// initRoles does.
class PageRoleView final : public SpeakerRoleView {
public:
    PageRoleView(kit::KitWindow& wnd, const Profile& profile) : mWnd(wnd), mProfile(profile) {}

    std::function<int()> delayUnit;
    std::function<void(int)> crossover;
    std::function<void(int)> channel;
    std::function<void()> equalizer;
    std::function<void(int)> select;

    void showOutputType(int ch, int type) override {
        QWidget* w = mWnd.control(QStringLiteral("ch_output_btn_%1").arg(ch));
        if (w == nullptr) {
            return;
        }
        const char* key = outputTypeButtonText(type);
        // An empty key means the type has no name: the button's text and tooltip are cleared.
        if (*key != '\0') {
            // The strip is narrower than most names: it shows the short one, the whole one on hover.
            kit::setKeyText(w, QString::fromStdString(outputTypeShortText(type)));
            kit::setKeyToolTip(w, QString::fromUtf8(key));
        } else {
            kit::setLiteralText(w, QString());
            w->setToolTip(QString());
        }
        // The lock keeps every role as it is.
        w->setEnabled(!mProfile.lockMode && currentModel().mSwModelID != 47);
    }
    void showSpeaker(int type, int ch) override {
        const QString n = QString::number(type);
        QWidget* item = mWnd.control(QStringLiteral("spk_item_") + n);
        QWidget* delay = mWnd.control(QStringLiteral("spk_delay_") + n);
        QWidget* speaker = mWnd.control(QStringLiteral("speaker_") + n);
        const bool shown = ch >= 0 && ch < kOutputSlots;
        // The item's visibility changes exactly when its hidden state equals the new shown state;
        // only then is the grid packed again.
        const bool moved = item != nullptr && item->isHidden() == shown;
        for (QWidget* w : {delay, speaker, item}) {
            if (w != nullptr) {
                w->setVisible(shown);
            }
        }
        if (moved) {
            packSpeakers();
        }
        if (shown && delay != nullptr) {
            kit::setLiteralText(delay,
                                speakerDelayText(mProfile.channels[ch].delay, delayUnit ? delayUnit() : 0));
        }
        if (shown && speaker != nullptr) {
            kit::setKeyText(speaker, QString::fromStdString(outputTypeShortText(type)));
            kit::setKeyToolTip(speaker, QString::fromUtf8(outputTypeButtonText(type)));
        }
        if (shown && currentModel().mNEED_PER_CH_SPK_PIC) {
            showSpeakerPicture(qobject_cast<QAbstractButton*>(speaker), type, ch);
        }
    }
    void showBridge(int pair, bool on, bool setCheckBox) override {
        setChecked(mWnd.control(QStringLiteral("ch_bridge_%1").arg(pair)), on);
        if (setCheckBox) {
            setChecked(mWnd.control(QStringLiteral("bridge_checkbox_%1").arg(pair)), on);
        }
        // Unpolishing and polishing again makes the style read the new property value; setting the
        // property alone would not redraw the frame.
        if (QWidget* hl = mWnd.control(QStringLiteral("bridge_hl_%1").arg(pair))) {
            // The skin's style draws a bridged pair's frame from this property.
            hl->setProperty("selected", on);
            hl->style()->unpolish(hl);
            hl->style()->polish(hl);
        }
    }
    void showSpeakersPlaced(bool any) override {
        if (QWidget* hint = mWnd.control(QStringLiteral("speaker_hint"))) {
            hint->setVisible(!any);
        }
    }
    bool hasBridgeControls(int pair) const override {
        return mWnd.control(QStringLiteral("ch_bridge_%1").arg(pair)) != nullptr ||
               mWnd.control(QStringLiteral("bridge_checkbox_%1").arg(pair)) != nullptr;
    }
    void showCrossover(int ch) override { crossover(ch); }
    void showChannel(int ch) override { channel(ch); }
    void updateEqualizer() override { equalizer(); }
    void selectChannel(int ch) override { select(ch); }

private:
    // The placed speakers fill the panel's grid row by row in the order of their roles, with no
    // gaps for the roles nobody plays.
    void packSpeakers() {
        // Every item is taken out and only the visible ones are put back, so a hidden role leaves
        // no gap. With 3 columns, the fifth placed speaker goes to row 1, column 1.
        QWidget* map = mWnd.control(QStringLiteral("speaker_map"));
        auto* grid = map != nullptr ? qobject_cast<QGridLayout*>(map->layout()) : nullptr;
        if (grid == nullptr) {
            return;
        }
        // A missing or zero columns property is taken as one column.
        const int columns = std::max(1, map->property("columns").toInt());
        int placed = 0;
        for (int r = 1; r <= kMaxOutputType; ++r) {
            QWidget* item = mWnd.control(QStringLiteral("spk_item_%1").arg(r));
            if (item == nullptr) {
                continue;
            }
            grid->removeWidget(item);
            if (!item->isHidden()) {
                grid->addWidget(item, placed / columns, placed % columns);
                ++placed;
            }
        }
    }

    // The record draws each channel's own speaker: normal, hot and selected pictures by channel.
    static void showSpeakerPicture(QAbstractButton* speaker, int type, int ch) {
        if (speaker == nullptr) {
            return;
        }
        const QString base =
            QString::fromUtf8(speakerPictureBase(type, currentModel().mUSE_KORVA_OUTPUT_TYPE));
        const QString normal = QStringLiteral("%1_%2.png").arg(base).arg(ch);
        const QString hot = QStringLiteral("%1_focus_%2.png").arg(base).arg(ch);
        const QString selected = QStringLiteral("%1_selected_%2.png").arg(base).arg(ch);
        speaker->setProperty("normalimage", normal);
        speaker->setProperty("hotimage", hot);
        speaker->setProperty("selectedimage", selected);
        QIcon icon;
        // Only the pictures that load from the skin are added, so the icon may hold some states
        // and not others.
        const auto add = [&icon](const QString& file, QIcon::Mode mode, QIcon::State state) {
            QPixmap pixmap;
            if (pixmap.loadFromData(kit::skinMember(file))) {
                icon.addPixmap(pixmap, mode, state);
            }
        };
        add(normal, QIcon::Normal, QIcon::Off);
        add(hot, QIcon::Active, QIcon::Off);
        // The selected picture serves both the plain and the hovered look of a selected speaker.
        add(selected, QIcon::Normal, QIcon::On);
        add(selected, QIcon::Active, QIcon::On);
        // A skin without the pictures keeps the style's drawing of the speaker.
        speaker->setIcon(icon);
        if (!icon.isNull()) {
            speaker->setIconSize(speaker->size());
        }
    }

    kit::KitWindow& mWnd;
    const Profile& mProfile;
};

// What a bridge change on a copy touched, taken into the live profile.
void takeBridgeResult(Profile& live, const Profile& result, int pair) {
    // Channels, outputs, their backup, link groups and solo are taken whole, but the equalizer,
    // routing and mix levels only for the pair's two channels: pair 3 takes channels 6 and 7, and
    // a channel past kChannelSlots is skipped.
    std::copy(std::begin(result.channels), std::end(result.channels), std::begin(live.channels));
    std::copy(std::begin(result.outputs), std::end(result.outputs), std::begin(live.outputs));
    std::copy(std::begin(result.outputs_bk), std::end(result.outputs_bk), std::begin(live.outputs_bk));
    std::copy(std::begin(result.linkGroup), std::end(result.linkGroup), std::begin(live.linkGroup));
    live.soloChannel = result.soloChannel;
    live.bridgeOutputs[pair] = result.bridgeOutputs[pair];
    for (int c : {2 * pair, 2 * pair + 1}) {
        if (c >= kChannelSlots) {
            continue;
        }
        std::copy(std::begin(result.eqArray[c]), std::end(result.eqArray[c]), std::begin(live.eqArray[c]));
        for (int s = 0; s < kSourceCount; ++s) {
            live.inputs[s][c] = result.inputs[s][c];
            for (int j = 0; j < kInputSlots; ++j) {
                live.inputMixVolume[s][j][c] = result.inputMixVolume[s][j][c];
            }
        }
    }
}

} // namespace

void EqualizerManager::initRoles() {
    // The view is built and stored before SpeakerRoles, since the roles draw through *mRoleView.
    auto view = std::make_unique<PageRoleView>(mWnd, profile());
    view->delayUnit = [this] { return mChannels ? mChannels->delayUnit() : 0; };
    view->crossover = [this](int ch) {
        SetFreqDivider(ch);
        UpdateEqualizer(-1);
    };
    view->channel = [this](int ch) { showChannel(ch); };
    view->equalizer = [this] { UpdateEqualizer(-1); };
    view->select = [this](int ch) { SelectShownChannel(ch); };
    mRoleView = std::move(view);
    mRoles = std::make_unique<SpeakerRoles>(profile(), *mLink, *mRoleView);
    mWnd.handleMessage(WM_CTRL_BRIDGE_DONE, [this](kit::PostedMessage& m) {
        auto* done = m.payloadAs<BridgeDonePayload>();
        const int pair = static_cast<int>(m.wParam());
        // A message without the payload, or with a pair outside 0..15, is ignored.
        if (done == nullptr || pair < 0 || pair >= 16) {
            return;
        }
        // The worker changed a copy; the page takes its result on this thread.
        takeBridgeResult(profile(), done->profile, pair);
        mRoles->ShowBridgeResult(pair);
    });
    // This handler runs for any close of the loading window; after a bridge, the closer's post
    // follows the result, so channel 0 is selected after the result is taken.
    mWnd.handleMessage(WM_CLOSE_LOADING, [this](kit::PostedMessage&) { SelectShownChannel(0); });
}

void EqualizerManager::SetOutputValue(int ch, const std::string& key, bool keepBackup) {
    mRoles->SetOutputValue(ch, key, keepBackup);
}

void EqualizerManager::SelectShownChannel(int ch) {
    // A channel outside the model's outputs is ignored, so nothing is selected.
    if (ch < 0 || ch >= std::min(currentModel().mOUT_CHANNEL_NUMBER, kOutputSlots)) {
        return;
    }
    mChannels->SetCurChannelChange(ch);
    SetFreqDivider(ch);
    showEqRows(ch);
    UpdateEqualizer(-1);
}

void EqualizerManager::SetBridge(int pair, bool on, bool apply, bool async) {
    // When ShowBridge refuses the change, nothing happens; with apply false, the change is only
    // shown.
    if (!mRoles->ShowBridge(pair, on, !apply, true) || !apply) {
        return;
    }
    if (!async) {
        mRoles->ApplyBridge(pair, on);
        return;
    }
    mWnd.postMessage(WM_SHOW_LOADING);
    // The worker changes a copy of the profile and uses the raw link pointer, so the page's
    // profile is touched only on its own thread, when the result arrives.
    mWorkers.start("SetBridgeThread", [link = mLink.get(), copy = profile(), pair, on,
                                       target = mWnd.target()](const std::atomic<bool>& stop) mutable {
        DebugLog("set bridge thread start!\n");
        BridgeLoadingCloser closer(target);
        applyBridge(copy, *link, pair, on, true);
        // The bridge states queued before the worker started go out before the page shows the result.
        for (int i = 0; i < 100 && !stop.load() && !link->WaitQueueIdle(100); ++i) {
        }
        // The result is posted before the closer is destroyed, so the page takes it before
        // WM_CLOSE_LOADING arrives.
        target.post(WM_CTRL_BRIDGE_DONE, static_cast<std::uintptr_t>(pair), 0,
                    std::make_unique<BridgeDonePayload>(std::move(copy)));
    });
}

} // namespace nevrix
