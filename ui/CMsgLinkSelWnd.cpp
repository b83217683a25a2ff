/*
 * Builds the link-pair selection dialog, routes its buttons and direction options through the
 * modal table, and collects the ticked pairs. create loads the layout, ticks the left direction,
 * lists its candidates and ticks each option whose pair is already linked. showCandidates
 * refreshes mCandidates and mUsed whenever a direction option becomes checked. confirm copies the
 * checked options' pairs into mChosen and ends with 1. Run builds the window on its own stack
 * frame, runs it modally and copies chosen() out only on 1. mCandidates and mUsed must agree:
 * option m stands for mCandidates[m] only while m is below mUsed.
 */
#include "ui/CMsgLinkSelWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/LinkPairs.h"
#include "kit/KeyText.h"

#include <QAbstractButton>

#include <algorithm>

namespace nevrix {

namespace {

QString optionName(int m) {
    return QStringLiteral("check_box_%1").arg(m);
}

bool samePair(const device::ChannelPair& a, const device::ChannelPair& b) {
    return a.from == b.from && a.to == b.to;
}

} // namespace

CMsgLinkSelWnd::CMsgLinkSelWnd(QWidget* owner, const Profile& profile) : KitWindow(owner), mProfile(profile) {
    setObjectName(QStringLiteral("CMsgLinkSelWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

bool CMsgLinkSelWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_LINK_SEL"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("CMsgLinkSelWnd"));
    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("confirm_btn"),
            [this](const kit::Notification&) { confirm(); })
        .on(QStringLiteral("click"), QStringLiteral("cancel_btn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("selectchanged"), QStringLiteral("check_box_left"),
            [this](const kit::Notification& n) {
                // Only a change that leaves this option checked lists candidates again; a change
                // that clears it is ignored.
                if (auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
                    b != nullptr && b->isChecked()) {
                    showCandidates(false);
                }
            })
        .on(QStringLiteral("selectchanged"), QStringLiteral("check_box_right"),
            [this](const kit::Notification& n) {
                if (auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
                    b != nullptr && b->isChecked()) {
                    showCandidates(true);
                }
            });
    if (auto* left = control<QAbstractButton>(QStringLiteral("check_box_left"))) {
        left->setChecked(true);
    }
    // Lists the left-to-right candidates directly, so mCandidates and mUsed are set before the
    // loop below reads them, whether or not the setChecked above raised a notification.
    showCandidates(false);
    // On opening, an option is ticked when its pair is linked now.
    const auto current = currentLinkPairs(mProfile);
    // Only options in use are compared; showCandidates has already unticked and hidden the others.
    for (int m = 0; m < mUsed; ++m) {
        const auto& pair = mCandidates[static_cast<std::size_t>(m)];
        const bool linked = std::any_of(current.begin(), current.end(),
                                        [&pair](const device::ChannelPair& c) { return samePair(c, pair); });
        if (auto* option = control<QAbstractButton>(optionName(m))) {
            option->setChecked(linked);
        }
    }
    return true;
}

void CMsgLinkSelWnd::showCandidates(bool rightToLeft) {
    DebugLog("OnSelectChanged\n");
    mCandidates = linkCandidates(mProfile, rightToLeft);
    // Example: kMaxPairs 4, 6 output channels and 5 candidates give min(4, 3, 5) = 3 options in
    // use; with no candidates, none is shown.
    mUsed =
        std::min({kMaxPairs, currentModel().mOUT_CHANNEL_NUMBER / 2, static_cast<int>(mCandidates.size())});
    for (int m = 0; m < kMaxPairs; ++m) {
        auto* option = control<QAbstractButton>(optionName(m));
        if (option == nullptr) {
            continue;
        }
        if (m < mUsed) {
            const auto& pair = mCandidates[static_cast<std::size_t>(m)];
            // Channels are stored from zero and shown from one, so the pair {0, 1} reads "CH1 ->
            // CH2".
            kit::setLiteralText(option, QStringLiteral("CH%1 -> CH%2").arg(pair.from + 1).arg(pair.to + 1));
            option->setVisible(true);
        } else {
            // Unticked as well as hidden, so a later listing that shows this option again starts
            // it clear.
            option->setChecked(false);
            option->setVisible(false);
        }
    }
}

void CMsgLinkSelWnd::confirm() {
    // Rebuilt on every confirm, in option order, from the options in use only.
    mChosen.clear();
    for (int m = 0; m < mUsed; ++m) {
        if (auto* option = control<QAbstractButton>(optionName(m));
            option != nullptr && option->isChecked()) {
            mChosen.push_back(mCandidates[static_cast<std::size_t>(m)]);
        }
    }
    done(1);
}

int CMsgLinkSelWnd::Run(QWidget* owner, const Profile& profile, std::vector<device::ChannelPair>& pairs) {
    CMsgLinkSelWnd wnd(owner, profile);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("link selection: %s\n", error.toUtf8().constData());
        return -1;
    }
    // Blocks until done() is called; the window lives in this frame, so chosen() is read before it
    // returns.
    const int answer = wnd.runModal(owner);
    if (answer == 1) {
        pairs = wnd.chosen();
    }
    return answer;
}

} // namespace nevrix
