#pragma once

// The link-pair selection window (layout "XML_LINK_SEL"): offers the left/right pairs that can be
// linked, one option each ("check_box_0" … "check_box_3"), in either direction ("check_box_left",
// "check_box_right"), and hands back the pairs chosen.

#include "device/Requests.h"
#include "kit/KitWindow.h"
#include "model/Profile.h"

#include <vector>

namespace nevrix {

class CMsgLinkSelWnd : public kit::KitWindow {
    Q_OBJECT
public:
    static constexpr int kMaxPairs = 4;

    CMsgLinkSelWnd(QWidget* owner, const Profile& profile);
    bool create(QString* error);

    // The pairs of the selected options, in option order (after "confirm_btn").
    const std::vector<device::ChannelPair>& chosen() const { return mChosen; }

    // Runs the window over `owner`: 1 with the chosen pairs (possibly none) written to `pairs`
    // after "confirm_btn", 0 after "cancel_btn" or "closebtn" with `pairs` left as it is; -1 when
    // the window cannot be built.
    static int Run(QWidget* owner, const Profile& profile, std::vector<device::ChannelPair>& pairs);

private:
    // Labels the options for the direction; keeps their selection.
    void showCandidates(bool rightToLeft);
    void confirm();

    const Profile& mProfile;
    std::vector<device::ChannelPair> mCandidates;
    int mUsed = 0; // options in use: at most kMaxPairs, half the channels and the candidates
    std::vector<device::ChannelPair> mChosen;
};

} // namespace nevrix
