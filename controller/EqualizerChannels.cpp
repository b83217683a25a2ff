// The channel logic over the controls of the main page: what it shows, its cache timers and the
// output reset worker.

#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "controller/WindowMessages.h"
#include "kit/CCircleProgressUI.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "kit/RefusedMark.h"
#include "kit/ThemeColors.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>

#include <functional>

namespace nevrix {

namespace {

// The reset worker's result: the profile as the device now has it. Outside the other ranges.
constexpr unsigned WM_CTRL_RESET_DONE = 1310;

// The worker moves its finished profile into this payload, and the WM_CTRL_RESET_DONE handler
// reads it back with payloadAs on the window's thread.
struct ResetDonePayload final : kit::MessagePayload {
    explicit ResetDonePayload(Profile p) : profile(std::move(p)) {}
    Profile profile;
};

// Builds an indexed control name, e.g. prefix "ch_mute_" with ch 3 gives "ch_mute_3".
QString chName(const char* prefix, int ch) {
    return QString::fromUtf8(prefix) + QString::number(ch);
}

// The channel logic's texts are the program's own: any key in them is shown in the language.
void setText(QWidget* w, const std::string& text) {
    // A control the skin does not have comes back null and is skipped, so a page without some
    // control shows nothing for it instead of failing.
    if (w != nullptr) {
        kit::setKeyText(w, QString::fromStdString(text));
    }
}

// A CSButtonUI takes the state as its selected mark; any other button takes it only when it is
// checkable, and every other widget is left as it is.
void setSelected(QWidget* w, bool on) {
    if (auto* sb = qobject_cast<kit::CSButtonUI*>(w)) {
        sb->setSelected(on);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && b->isCheckable()) {
        b->setChecked(on);
    }
}

void setSlider(QWidget* w, int v) {
    if (auto* s = qobject_cast<QSlider*>(w)) {
        // The value is held to the slider's own range, e.g. 150 on a 0..100 slider becomes 100.
        s->setValue(std::clamp(v, s->minimum(), s->maximum()));
    }
}

// Shows the logic's changes on the page. An indexed control that the page lacks is stood in for by
// the un-indexed one of the single-channel pages when the channel is the shown one.
class PageChannelView final : public ChannelView {
public:
    // logic, showEq and showSpeaker start empty and are filled in by initChannels after the
    // ChannelLogic exists; until then chc has no single-channel fallback and the two callbacks are
    // skipped.
    explicit PageChannelView(kit::KitWindow& wnd) : mWnd(wnd) {}
    ChannelLogic* logic = nullptr;
    std::function<void(int)> showEq;      // the EQ page of the shown channel
    std::function<void(int)> showSpeaker; // the channel's speaker in the car picture

    void showMainVolume(int v, const std::string& text) override {
        setSlider(c("slider_main_volume"), v);
        if (auto* ring = qobject_cast<kit::CCircleProgressUI*>(c("main_volume_ring"))) {
            ring->setValue(v);
        }
        setText(c("edit_main_volume"), text);
    }
    void showMainMute(bool on) override { setSelected(c("main_mute"), on); }
    void showChVolume(int ch, int v, const std::string& text) override {
        setSlider(chc("slider_ch_volume_", "slider_ch_volume", ch), v);
        setText(chc("edit_ch_volume_", "edit_ch_volume", ch), text);
    }
    void showChMute(int ch, bool on) override { setSelected(chc("ch_mute_", "ch_mute", ch), on); }
    void showChPhase(int ch, bool on) override {
        QWidget* w = chc("ch_phase_", "ch_phase", ch);
        setSelected(w, on);
        // The phase button shows its state both as its selection and as its text key.
        setText(w, on ? "${reverse_phase}" : "${positive_phase}");
    }
    // Solo, delay, link groups and enable have only indexed controls, so these have no
    // single-channel fallback.
    void showChSolo(int ch, bool on) override { setSelected(mWnd.control(chName("ch_solo_", ch)), on); }
    void showChDelay(int ch, int us, const std::string& text) override {
        setSlider(mWnd.control(chName("slider_ch_delay_", ch)), us);
        setText(mWnd.control(chName("edit_ch_delay_", ch)), text);
        // A delay change also redraws that channel's speaker in the car picture.
        if (showSpeaker) {
            showSpeaker(ch);
        }
    }
    void showLinkGroup(int ch, int group) override {
        showGroup(mWnd.control(chName("ch_synchronize_", ch)), group);
    }
    void showDelayLinkGroup(int ch, int group) override {
        showGroup(mWnd.control(chName("delay_link_", ch)), group);
    }
    void showChannelActive(int ch, bool on) override {
        setSelected(mWnd.control(chName("ch_enable_", ch)), on);
    }
    void showShownChannel(int ch) override {
        if (QWidget* label = c("label_channel_name")) {
            // Channels are counted from 0 in the logic but from 1 on the page: channel 0 is shown
            // as "CH1".
            kit::setLiteralText(label, QStringLiteral("CH%1").arg(ch + 1));
        }
        if (showEq) {
            showEq(ch);
        }
    }
    void showLinkButton(bool selected, bool enabled) override {
        if (QWidget* b = c("btn_link_output")) {
            setSelected(b, selected);
            b->setEnabled(enabled);
        }
    }
    void showGroupOptionsEnabled(bool enabled) override {
        // Every slot's two group options follow the same state; slots the page has no control for
        // are skipped.
        for (int ch = 0; ch < kChannelSlots; ++ch) {
            for (const char* prefix : {"ch_synchronize_", "delay_link_"}) {
                if (QWidget* w = mWnd.control(chName(prefix, ch))) {
                    w->setEnabled(enabled);
                }
            }
        }
    }
    void showLock(bool locked) override {
        setSelected(c("btn_lock_output"), locked);
        for (int ch = 0; ch < kChannelSlots; ++ch) {
            if (QWidget* w = mWnd.control(chName("ch_output_btn_", ch))) {
                // While locked, every channel's output button is disabled, so no output can be
                // picked.
                w->setEnabled(!locked);
            }
        }
    }
    void showSwitch(const char* button, bool on) override {
        struct Texts {
            const char* name;
            const char* on;
            const char* off;
        };
        static constexpr Texts kTexts[] = {
            {"btn_amp_onoff", "${amp_on}", "${amp_off}"},
            {"btn_rem_out1_onoff", "${rem_out1_on}", "${rem_out1_off}"},
            {"btn_rem_out2_onoff", "${rem_out2_on}", "${rem_out2_off}"},
            {"btn_2ohm_spk", "${btn_2ohm_spk}", "${btn_4ohm_spk}"},
            {"btn_2ohm_spk_13", "${btn_2ohm_spk_13}", "${btn_4ohm_spk_13}"},
            {"btn_2ohm_spk_21", "${btn_2ohm_spk_21}", "${btn_4ohm_spk_21}"},
            {"btn_noise_gate", "${btn_noise_gate_on}", "${btn_noise_gate_off}"},
            {"option_noise", "${noise_open}", "${noise_close}"},
        };
        QWidget* w = c(button);
        if (w == nullptr) {
            return;
        }
        // The on/off text is set only for buttons in the table; any other button keeps its text
        // but still gets the selection and style below.
        for (const auto& t : kTexts) {
            if (std::string_view(t.name) == button) {
                setText(w, on ? t.on : t.off);
            }
        }
        setSelected(w, on);
        // Only models with this flag recolour the switch's text by its state.
        if (currentModel().mTitleBarSButtonNeedChangeColor) {
            w->setStyleSheet(kit::switchTextStyle(on));
        }
    }
    void showAcc(int v, const std::string& text) override {
        setSlider(c("slider_acc"), v);
        setText(c("edit_acc"), text);
    }
    void showRefused(Edit edit, int ch) override {
        // Each case marks its own edit field and returns; a missing field is passed on as null.
        switch (edit) {
        case Edit::MainVolume:
            kit::markRefused(c("edit_main_volume"));
            return;
        case Edit::ChVolume:
            kit::markRefused(chc("edit_ch_volume_", "edit_ch_volume", ch));
            return;
        case Edit::ChDelay:
            kit::markRefused(mWnd.control(chName("edit_ch_delay_", ch)));
            return;
        case Edit::Acc:
            kit::markRefused(c("edit_acc"));
            return;
        case Edit::SpeakerDelay:
            kit::markRefused(mWnd.control(chName("spk_delay_", ch)));
            return;
        }
    }
    void startCacheTimer(bool mainVolume) override {
        // Both cache timers tick every 100 ms; mainVolume picks which one is started.
        mWnd.setTimer(mainVolume ? CACHE_MAIN_VOLUME_TIMER : CACHE_CH_VOLUME_TIMER, 100);
    }

private:
    QWidget* c(const char* name) const { return mWnd.control(QString::fromUtf8(name)); }
    QWidget* chc(const char* indexed, const char* single, int ch) const {
        if (QWidget* w = mWnd.control(chName(indexed, ch))) {
            return w;
        }
        // Example: the page lacks "ch_mute_2"; with channel 2 shown this returns "ch_mute", with
        // channel 1 shown it returns null, so another channel's change never lands on the shown
        // one's control.
        return logic != nullptr && logic->shownChannel() == ch ? c(single) : nullptr;
    }
    // A group shows its number in the skin's colour of that group (entry group + 7 of its table).
    static void showGroup(QWidget* w, int group) {
        if (w == nullptr) {
            return;
        }
        // Any group above 0 counts as selected; 0 means out of every group.
        setSelected(w, group > 0);
        // Out of every group the option shows the layout's own text again.
        if (!w->property("nxidletext").isValid()) {
            w->setProperty("nxidletext", kit::shownText(w));
        }
        kit::setLiteralText(w, group > 0 ? QString::number(group) : w->property("nxidletext").toString());
        // Group 2 uses entry 9 of the "link_group" table; with group 0 or no such entry there is
        // no colour and the style sheet is cleared below.
        const auto colour =
            group > 0 ? kit::themeColor(QStringLiteral("link_group"), group + 7) : std::nullopt;
        // The group number is stored on the widget whatever colour it gets.
        w->setProperty("linkGroup", group);
        if (!colour) {
            w->setStyleSheet(QString());
            return;
        }
        QString sheet =
            QStringLiteral("background: %1; border: 1px solid %2;")
                .arg(colour->background.name(),
                     colour->border.isValid() ? colour->border.name() : colour->background.name());
        if (colour->text.isValid()) {
            sheet += QStringLiteral(" color: %1;").arg(colour->text.name());
        }
        w->setStyleSheet(sheet);
    }
    kit::KitWindow& mWnd;
};

} // namespace

void EqualizerManager::initChannels() {
    // The view must exist before ChannelLogic, which takes a reference to it; the view's pointer
    // back to the logic is set only once the logic is built.
    auto view = std::make_unique<PageChannelView>(mWnd);
    auto* pageView = view.get();
    mChannelView = std::move(view);
    mChannels = std::make_unique<ChannelLogic>(profile(), *mLink, *mSetup.clock, *mChannelView);
    pageView->logic = mChannels.get();
    pageView->showEq = [this](int ch) { showChannelEq(ch); };
    pageView->showSpeaker = [this](int ch) { RefreshSpeakerView(ch); };
    // The accessory maximum follows the skin's slider when the page has one.
    if (auto* acc = qobject_cast<QSlider*>(control(QStringLiteral("slider_acc")))) {
        mChannels->accMax = acc->maximum();
    }
    for (int ch = 0; ch < kChannelSlots; ++ch) {
        if (QWidget* box = control(QStringLiteral("container_ch_delay_%1").arg(ch))) {
            // The delay slider boxes are shown only on models with vertical sliders.
            box->setVisible(currentModel().mENABLE_VERTICAL_SLIDER);
        }
    }
    // The pair-selection button is there only for the records that pick pairs.
    if (QWidget* select = control(QStringLiteral("btn_link_select"))) {
        select->setVisible(currentModel().mSELECT_LINK_CHANNEL);
    }
    if (currentModel().mHAS_LINK_SEL_CH_BUTTON) {
        // On models with the link select button every channel starts out of every link and
        // delay-link group.
        std::fill(std::begin(profile().linkGroup), std::end(profile().linkGroup), 0);
        std::fill(std::begin(profile().delayLinkGroup), std::end(profile().delayLinkGroup), 0);
    }
    // The cache timers keep ticking once started; a tick with nothing cached does nothing.
    mWnd.handleTimer(CACHE_MAIN_VOLUME_TIMER, [this] { mChannels->OnMainVolumeCacheTimer(); });
    mWnd.handleTimer(CACHE_CH_VOLUME_TIMER, [this] { mChannels->OnChVolumeCacheTimer(); });
    // Runs on the window's thread once the reset worker has posted its result.
    mWnd.handleMessage(WM_CTRL_RESET_DONE, [this](kit::PostedMessage& m) {
        auto* done = m.payloadAs<ResetDonePayload>();
        // A message without the expected payload changes no data but still closes the loading
        // window.
        if (done == nullptr) {
            // The loading window never outlives a reset, whatever it brought back.
            mWnd.postMessage(WM_CLOSE_LOADING);
            return;
        }
        // The worker changed a copy; the page takes its result on this thread. Roles bring their
        // crossovers and levels, and re-bridged pairs their EQ and mix columns.
        Profile& p = profile();
        const Profile& r = done->profile;
        // Only the fields listed here are taken from the worker's profile; every other field of
        // the page's profile keeps its value.
        std::copy(std::begin(r.channels), std::end(r.channels), std::begin(p.channels));
        std::copy(std::begin(r.outputs), std::end(r.outputs), std::begin(p.outputs));
        std::copy(std::begin(r.outputs_bk), std::end(r.outputs_bk), std::begin(p.outputs_bk));
        std::copy(std::begin(r.bridgeOutputs), std::end(r.bridgeOutputs), std::begin(p.bridgeOutputs));
        std::copy(std::begin(r.linkOutputs), std::end(r.linkOutputs), std::begin(p.linkOutputs));
        std::copy(std::begin(r.linkGroup), std::end(r.linkGroup), std::begin(p.linkGroup));
        std::copy(std::begin(r.delayLinkGroup), std::end(r.delayLinkGroup), std::begin(p.delayLinkGroup));
        for (int c = 0; c < kChannelSlots; ++c) {
            std::copy(std::begin(r.eqArray[c]), std::end(r.eqArray[c]), std::begin(p.eqArray[c]));
        }
        for (int src = 0; src < kSourceCount; ++src) {
            std::copy(std::begin(r.inputs[src]), std::end(r.inputs[src]), std::begin(p.inputs[src]));
            for (int row = 0; row < kInputSlots; ++row) {
                std::copy(std::begin(r.inputMixVolume[src][row]), std::end(r.inputMixVolume[src][row]),
                          std::begin(p.inputMixVolume[src][row]));
            }
        }
        p.lockMode = r.lockMode;
        p.linkMode = r.linkMode;
        p.soloChannel = r.soloChannel;
        // Called after all the copies, so it works on the worker's mix values.
        p.mix2monitorChIdxs();
        SetReadProfileToView();
        // After the page is redrawn from the profile, the logic switches to channel 0.
        mChannels->SetCurChannelChange(0);
        // The loading window opened by SetOutputReset is closed on this path too.
        mWnd.postMessage(WM_CLOSE_LOADING);
    });
}

std::string EqualizerManager::offText() const {
    // Resolves the "${off}" key in the current language on each call.
    return kit::LanguageTable::instance().resolve(QStringLiteral("${off}")).toStdString();
}

void EqualizerManager::SetOutputReset(int answer) {
    DebugLog("on %s\n", "EqualizerManager::SetOutputReset");
    // Only answers 1 and 2 start a reset; any other answer returns before the loading window is
    // shown.
    if (answer != 1 && answer != 2) {
        return;
    }
    mWnd.postMessage(WM_SHOW_LOADING);
    // The worker gets its own copy of the profile and a way to post to the window, so it never
    // touches the page's profile while running.
    mWorkers.start("ResetOutputThread", [link = mLink.get(), copy = profile(), answer,
                                         target = mWnd.target()](const std::atomic<bool>& stop) {
        DebugLog("[trace] ResetOutputThread start\n");
        // Whatever is still queued goes out before the page shows the result (at most 60 s).
        Profile result = ChannelLogic::ResetOutputs(copy, *link, answer, &stop);
        // The result goes back by message, and the page takes it on its own thread in the handler
        // set up by initChannels.
        target.post(WM_CTRL_RESET_DONE, 0, 0, std::make_unique<ResetDonePayload>(std::move(result)));
        DebugLog("[trace] ResetOutputThread end\n");
    });
}

} // namespace nevrix
