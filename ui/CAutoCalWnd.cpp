/*
 * Runs the device's automatic calibration in a modal window. create loads XML_AUTO_CAL and
 * registers a CalibrationTap as the link's AutoCal notify target, and PostingSink posts the
 * device's replies to the window as WM_READ_IRC_VALUE. onReply passes them to CalibrationData and
 * redraws the changed curves. onStart runs runCalibration on a worker thread that posts progress
 * and a final outcome, and mView holds the state that showView copies into the controls. The user
 * then applies or discards the result on the device through IRC_Ctrl; closing without a decision
 * asks or discards.
 */
#include "ui/CAutoCalWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/EqualizerManager.h"
#include "controller/ReplyMessages.h"
#include "controller/WindowMessages.h"
#include "curve/UIEqualizerAc.h"
#include "kit/KeyText.h"
#include "ui/CMsgWnd.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace nevrix {

namespace {

QString qs(const char* s) {
    return QString::fromLatin1(s);
}

// Channel 2 gives "ch_checkbox_2". The prefix route in addRoutes strips the 12 characters of
// "ch_checkbox_" to get the number back.
QString boxName(int ch) {
    return QStringLiteral("ch_checkbox_%1").arg(ch);
}

// The window's calibration replies, posted to it from the reading thread.
class PostingSink final : public device::ReplySink {
public:
    explicit PostingSink(kit::MessageTarget target) : mTarget(std::move(target)) {}
    // This runs on the reading thread and only posts, so the reply is handled on the window's
    // thread in onMessage. wParam is read into a local first because the argument that moves reply
    // has no order against the others.
    void post(device::DeviceReply reply) override {
        const auto wParam = reply.wParam;
        mTarget.post(WM_READ_IRC_VALUE, wParam, 0, std::make_unique<ReplyMessagePayload>(std::move(reply)));
    }

private:
    kit::MessageTarget mTarget;
};

// This carries the worker's CalOutcome to the kMsgRunEnded handler.
struct OutcomePayload : kit::MessagePayload {
    explicit OutcomePayload(CalOutcome o) : outcome(std::move(o)) {}
    CalOutcome outcome;
};

} // namespace

CAutoCalWnd::CAutoCalWnd(QWidget* owner, EqualizerManager& controller) : KitWindow(owner), mCtl(controller) {
    setObjectName(QStringLiteral("CAutoCalWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

CAutoCalWnd::~CAutoCalWnd() {
    // The worker is joined first because it uses this window's flags and the tap. The tap is then
    // unhooked from the link before the mTap member is destroyed after this body.
    stopWorker();
    if (mTap) {
        mCtl.link().SetNotifyTarget(device::NotifyTarget::AutoCal, nullptr);
    }
}

bool CAutoCalWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_AUTO_CAL"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("AutoCalWnd"));
    const ModelCfg& cfg = currentModel();
    mCurve = control<UIEqualizerAc>(QStringLiteral("equalizer_ac"));
    // mPoster must exist before mTap, which keeps its pointer. The tap is registered only once
    // both exist.
    mData = std::make_unique<CalibrationData>(cfg);
    mPoster = std::make_unique<PostingSink>(target());
    mTap = std::make_unique<CalibrationTap>(mPoster.get());
    mCtl.link().SetNotifyTarget(device::NotifyTarget::AutoCal, mTap.get());
    // All six per-channel lists get kCalMaxChannels entries, so the rebuild functions and
    // pushCurves can index any channel.
    for (auto* v : {&mEqFreqs, &mEqValues, &mSpkFreqs, &mSpkValues, &mTgtFreqs, &mTgtValues}) {
        v->assign(kCalMaxChannels, {});
    }
    mShowTarget = cfg.mENABLE_IRC_TARGET_CURVE;
    if (QWidget* w = control(QStringLiteral("display_target"));
        w != nullptr && !cfg.mENABLE_IRC_TARGET_CURVE) {
        w->hide();
    }
    setUpChannels();
    // Every channel gets a curve from the still-empty data, shown or not, so that later replies
    // only replace entries.
    for (int c = 0; c < kCalMaxChannels; ++c) {
        rebuildEqCurve(c);
        rebuildSpeakerCurve(c);
    }
    rebuildTargetCurves();
    pushCurves();
    addRoutes();
    mView.tips = "${irc_start_tips}";
    showView();
    return true;
}

void CAutoCalWnd::setUpChannels() {
    const ModelCfg& cfg = currentModel();
    const Profile& profile = mCtl.profile();
    // A record count of -1 becomes 0, and pushCurves then draws nothing.
    mChannels = std::clamp(cfg.mAUTO_CAL_CHANNEL_NUM, 0, kCalMaxChannels);
    for (int c = 0; c < kCalMaxChannels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        auto* box = control<QAbstractButton>(boxName(c));
        auto* distance = control<QLabel>(QStringLiteral("ch_%1").arg(c));
        if (distance != nullptr) {
            // Distance labels stay hidden until onReply receives a distance for their channel.
            distance->hide();
        }
        if (box == nullptr) {
            continue;
        }
        if (c >= mChannels) {
            box->hide();
            continue;
        }
        const CalChannel state = calChannelState(cfg, profile, c);
        mOffered[ci] = state == CalChannel::Yes;
        box->show();
        box->setEnabled(mOffered[ci]);
        // Only offered channels start checked. Under mENABLE_FACTORY_TEST, only channel 0 does.
        box->setChecked(mOffered[ci] && !(cfg.mENABLE_FACTORY_TEST && c > 0));
        if (state == CalChannel::BridgedOdd) {
            box->setStyleSheet(QStringLiteral("color: #888888"));
        } else if (state == CalChannel::Subwoofer) {
            kit::setKeyText(box, QStringLiteral("CH%1: ${irc_subwoof_not_test}").arg(c + 1));
        }
        // Visibility starts as the initial check, and the ch_checkbox_ route keeps it in step
        // afterwards.
        mVisible[ci] = box->isChecked();
    }
}

void CAutoCalWnd::addRoutes() {
    auto& table = router().table(QStringLiteral("autocal"));
    const auto click = QStringLiteral("click");
    const auto changed = QStringLiteral("selectchanged");
    const auto checked = [](const kit::Notification& n) {
        auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
        return b != nullptr && b->isChecked();
    };
    if (currentModel().mENABLE_AUTO_RETURN) {
        table.on(click, qs("returnBtn"), [this](const kit::Notification&) { closeWindow(); });
    }
    table.on(click, qs("closebtn"), [this](const kit::Notification&) { closeWindow(); })
        .on(click, qs("start_auto_cal"), [this](const kit::Notification&) { onStart(); })
        .on(click, qs("irc_save_data"), [this](const kit::Notification&) { decide(true); })
        .on(click, qs("irc_cancel_data"), [this](const kit::Notification&) { decide(false); });
    const struct {
        const char* name;
        int bit;
    } modules[] = {{"irc_eq", kCalModuleEq}, {"irc_delay", kCalModuleDelay}, {"irc_phase", kCalModulePhase}};
    for (const auto& m : modules) {
        table.on(changed, qs(m.name), [this, m, checked](const kit::Notification& n) {
            // Each module box sets or clears its own bit in mModules. onStart refuses to run while
            // all bits are clear.
            mModules = checked(n) ? (mModules | m.bit) : (mModules & ~m.bit);
            DebugLog("mIrcModel %02x\n", mModules);
        });
    }
    const struct {
        const char* name;
        // A pointer to member lets one loop route each display box to mShowEq, mShowSpeaker or
        // mShowTarget.
        bool CAutoCalWnd::*flag;
    } displays[] = {{"display_eq", &CAutoCalWnd::mShowEq},
                    {"display_spk", &CAutoCalWnd::mShowSpeaker},
                    {"display_target", &CAutoCalWnd::mShowTarget}};
    for (const auto& d : displays) {
        table.on(changed, qs(d.name), [this, d, checked](const kit::Notification& n) {
            this->*d.flag = checked(n);
            pushCurves();
        });
    }
    table.onPrefix(changed, qs("ch_checkbox_"), [this, checked](const kit::Notification& n) {
        const int c = n.name.mid(12).toInt();
        if (c >= 0 && c < kCalMaxChannels) {
            mVisible[static_cast<std::size_t>(c)] = checked(n);
            pushCurves();
        }
    });
    if (currentModel().mENABLE_IRC_TARGET_CURVE) {
        for (const auto& [name, tableNo] :
             {std::pair{"audio_effect_null", 0}, std::pair{"audio_effect_0", 1}}) {
            table.on(changed, qs(name), [this, tableNo, checked](const kit::Notification& n) {
                // Only a box becoming checked changes the target table; unchecking one leaves it.
                if (checked(n)) {
                    mTargetTable = tableNo;
                    rebuildTargetCurves();
                    pushCurves();
                }
            });
        }
    }
}

// The first checked box of audio_effect_0 to audio_effect_8 gives 1 to 9; for example,
// audio_effect_3 gives 4. With none checked, the result is 0.
int CAutoCalWnd::audioEffect() const {
    for (int e = 0; e <= 8; ++e) {
        if (auto* b = control<QAbstractButton>(QStringLiteral("audio_effect_%1").arg(e));
            b != nullptr && b->isChecked()) {
            return e + 1;
        }
    }
    return 0;
}

void CAutoCalWnd::onStart() {
    if (mModules == 0) {
        CMsgWnd::ShowMessageBox(this, qs("${tips}"), qs("${irc_option_warning_tips}"), {qs("${confirm}")});
        return;
    }
    const int effect = audioEffect();
    mMask = 0;
    // Bit c is set for each offered, checked channel below mChannels. For example, channels 0 and
    // 2 give 0x5.
    for (int c = 0; c < mChannels; ++c) {
        auto* box = control<QAbstractButton>(boxName(c));
        if (mOffered[static_cast<std::size_t>(c)] && box != nullptr && box->isChecked()) {
            mMask |= 1 << c;
        }
    }
    DebugLog("mIrcCh = 0x%x\n", static_cast<unsigned>(mMask));
    // While a run is still going, the start button acts as the stop button.
    if (mWorker.joinable() && !mWorkerDone.load()) {
        // The worker tells the device and ends within a pause or a reply wait; its end message
        // shows the stop. Joining here would hold the window for as long.
        mView.stopping();
        mStop = true;
        showView();
        return;
    }
    if (currentModel().mENABLE_3POINT_SPK_IRC &&
        CMsgWnd::ShowMessageBox(this, qs("${tips}"), qs("${irc_warning_tips}"),
                                {qs("${confirm}"), qs("${cancel}")}) != 1) {
        return;
    }
    // A finished thread is joined here because assigning to a still-joinable std::thread calls
    // std::terminate.
    if (mWorker.joinable()) {
        mWorker.join();
    }
    mView.started();
    showView();
    // Both flags are reset before the thread starts, so a stale stop or done value cannot reach
    // the new run.
    mStop = false;
    mWorkerDone = false;
    const CalRequest request{mMask, mModules, effect};
    device::DspDevice& link = mCtl.link();
    CalibrationTap& tap = *mTap;
    // The link and the tap are captured by reference. This relies on stopWorker joining the thread
    // before the window, and with it the tap, goes away.
    mWorker = std::thread([this, &link, &tap, request, post = target()] {
        const CalOutcome outcome = runCalibration(
            link, tap, request, mStop, [&post](int progress) { post.post(kMsgProgress, progress); });
        post.post(kMsgRunEnded, static_cast<std::uintptr_t>(outcome.end), 0,
                  std::make_unique<OutcomePayload>(outcome));
        // This is set after the end message is posted. If the handler sees it still false, the
        // join happens later in stopWorker or the next onStart.
        mWorkerDone = true;
    });
}

// Blocks until the worker returns. The view shows stopping only when the run had not already
// ended.
void CAutoCalWnd::stopWorker() {
    if (!mWorker.joinable()) {
        return;
    }
    if (!mWorkerDone.load()) {
        mView.stopping();
    }
    mStop = true;
    mWorker.join();
}

void CAutoCalWnd::decide(bool apply) {
    // Outside a finished run, the click only redraws the view.
    if (!mView.mayDecide()) {
        showView();
        return;
    }
    const CalCommand command = apply ? CalCommand::Apply : CalCommand::Discard;
    if (!mCtl.link().IRC_Ctrl(static_cast<int>(command), mMask, audioEffect(), true)) {
        // The result stays undecided: the device may still hold it.
        mView.tips = "${irc_no_answer}";
    } else {
        mView.decided(apply);
    }
    showView();
}

// The window returns 1 only where Apply was sent successfully earlier, or where the user confirmed
// applying here. Every other path sends Discard and returns 0.
void CAutoCalWnd::closeWindow() {
    stopWorker();
    if (mView.hasDecided) {
        done(1);
        return;
    }
    if (mView.completedOk) {
        const bool apply = CMsgWnd::ShowMessageBox(this, qs("${tips}"), qs("${irc_apply_tips}")) == 1;
        mCtl.link().IRC_Ctrl(static_cast<int>(apply ? CalCommand::Apply : CalCommand::Discard), mMask,
                             audioEffect(), true);
        done(apply ? 1 : 0);
        return;
    }
    mCtl.link().IRC_Ctrl(static_cast<int>(CalCommand::Discard), mMask, audioEffect(), true);
    done(0);
}

void CAutoCalWnd::closeEvent(QCloseEvent* event) {
    // A close by other means also joins the worker before the window goes.
    stopWorker();
    KitWindow::closeEvent(event);
}

bool CAutoCalWnd::onMessage(kit::PostedMessage& message) {
    switch (message.message()) {
    case WM_READ_IRC_VALUE:
        if (auto* p = message.payloadAs<ReplyMessagePayload>()) {
            onReply(p->reply);
        }
        return true;
    case kMsgProgress:
        // Progress that arrives after a stop request is dropped, so the bar does not move once
        // stopping shows.
        if (!mView.stopRequested) {
            mView.progress = static_cast<int>(message.wParam());
            showView();
        }
        return true;
    case kMsgRunEnded: {
        if (mWorker.joinable() && mWorkerDone.load()) {
            mWorker.join();
        }
        const auto* p = message.payloadAs<OutcomePayload>();
        if (p == nullptr) {
            return true;
        }
        const CalOutcome& o = p->outcome;
        // No answer or a refusal ends the run as lost, and a stop as stopped. Otherwise, while the
        // view is running, the status goes in with the failure reason, or 100 on success.
        if (o.end == CalEnd::NoAnswer || o.end == CalEnd::Refused) {
            mView.lost(o.end == CalEnd::NoAnswer ? "${irc_no_answer}" : "${irc_failed}");
        } else if (o.end == CalEnd::Stopped) {
            mView.stopped();
        } else if (mView.running) {
            mView.onStatus(o.status, o.end == CalEnd::Failed ? o.reason : 100);
        }
        showView();
        return true;
    }
    default:
        // Other messages go unhandled and are left to the caller.
        return false;
    }
}

void CAutoCalWnd::onReply(const device::DeviceReply& reply) {
    // A channel field of -1 in the effect means nothing to update for that kind.
    const CalibrationData::Effect e = mData->apply(reply);
    if (e.isStatus) {
        if (mView.onStatus(e.status, e.value)) {
            showView();
        }
    }
    if (e.distanceChannel >= 0) {
        if (auto* label = control<QLabel>(QStringLiteral("ch_%1").arg(e.distanceChannel))) {
            label->show();
            kit::setLiteralText(
                label,
                QString::asprintf("%f", static_cast<double>(
                                            *mData->distance[static_cast<std::size_t>(e.distanceChannel)])));
        }
    }
    if (e.eqCurveChannel >= 0) {
        DebugLog("update EQ response\n");
        rebuildEqCurve(e.eqCurveChannel);
        pushCurves();
        DebugLog("update EQ response end\n");
    }
    if (e.speakerCurveChannel >= 0) {
        rebuildSpeakerCurve(e.speakerCurveChannel);
        pushCurves();
    }
}

void CAutoCalWnd::rebuildEqCurve(int ch) {
    const auto ci = static_cast<std::size_t>(ch);
    const auto grid = dsp::StandardFreqGrid();
    std::array<double, dsp::kCurvePoints> db{};
    // A band count of 0 means no count was received, so all kCalBands bands are used.
    const int count = mData->bandCount[ci] > 0 ? mData->bandCount[ci] : kCalBands;
    calEqCurve(std::span(mData->eq[ci]).first(static_cast<std::size_t>(count)), db);
    mEqFreqs[ci].assign(grid.begin(), grid.end());
    mEqValues[ci].assign(db.begin(), db.end());
}

void CAutoCalWnd::rebuildSpeakerCurve(int ch) {
    const auto ci = static_cast<std::size_t>(ch);
    mSpkFreqs[ci].clear();
    mSpkValues[ci].clear();
    // The speaker curve is the received spectrum point by point, so its length follows the reply
    // and not the standard grid.
    for (const auto& p : mData->spectrum[ci]) {
        mSpkFreqs[ci].push_back(p.freq);
        mSpkValues[ci].push_back(p.level);
    }
}

void CAutoCalWnd::rebuildTargetCurves() {
    const auto grid = dsp::StandardFreqGrid();
    std::array<double, dsp::kCurvePoints> db{};
    // One target curve from the chosen table is copied to every channel.
    calTargetCurve(mTargetTable, db);
    for (std::size_t c = 0; c < kCalMaxChannels; ++c) {
        mTgtFreqs[c].assign(grid.begin(), grid.end());
        mTgtValues[c].assign(db.begin(), db.end());
    }
}

void CAutoCalWnd::pushCurves() {
    if (mCurve == nullptr || mChannels <= 0) {
        return;
    }
    std::array<bool, kCalMaxChannels> eq{};
    std::array<bool, kCalMaxChannels> spk{};
    std::array<bool, kCalMaxChannels> tgt{};
    for (std::size_t c = 0; c < kCalMaxChannels; ++c) {
        // A curve shows only for an offered, visible channel whose kind is turned on in the
        // display boxes.
        const bool shown = mOffered[c] && mVisible[c];
        eq[c] = mShowEq && shown;
        spk[c] = mShowSpeaker && shown;
        tgt[c] = mShowTarget && shown;
    }
    mCurve->SetEqCurves(mEqFreqs, mEqValues, mChannels, eq);
    mCurve->SetSpeakerCurves(mSpkFreqs, mSpkValues, mChannels, spk);
    mCurve->SetTargetCurves(mTgtFreqs, mTgtValues, mChannels, tgt);
}

void CAutoCalWnd::showView() {
    if (auto* start = control(QStringLiteral("start_auto_cal"))) {
        kit::setKeyText(start, QString::fromStdString(mView.startText));
        start->setEnabled(mView.startEnabled);
    }
    if (auto* close = control(QStringLiteral("closebtn"))) {
        close->setEnabled(mView.closeEnabled);
    }
    if (auto* tips = control(QStringLiteral("tips"))) {
        kit::setKeyText(tips, QString::fromStdString(mView.tips));
    }
    if (auto* bar = control<QProgressBar>(QStringLiteral("progress"))) {
        bar->setValue(mView.progress);
    }
}

int CAutoCalWnd::Run(QWidget* owner, EqualizerManager& controller, bool minimiseOwner) {
    CAutoCalWnd wnd(owner, controller);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("automatic calibration: %s\n", error.toUtf8().constData());
        return -1;
    }
    // The owner is minimised only when it exists, minimising is asked for and it is not minimised
    // yet. Only then is it restored afterwards, so an owner that was already minimised stays so.
    const bool leaveOwner = owner == nullptr || !minimiseOwner || owner->isMinimized();
    if (!leaveOwner) {
        owner->showMinimized();
    }
    const int answer = wnd.runModal(owner);
    if (!leaveOwner) {
        owner->showNormal();
    }
    return answer;
}

} // namespace nevrix
