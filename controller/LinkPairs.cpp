/*
 * Linking works from role numbers alone: linkPartners finds each slot's mirrored partner,
 * linkCandidates keeps the pairs going one way, and currentLinkPairs reads the links already
 * stored in the profile without looking at roles.
 */
#include "controller/LinkPairs.h"

namespace nevrix {

std::array<int, kOutputSlots> linkPartners(const Profile& p) {
    std::array<int, kOutputSlots> partner{};
    partner.fill(-1);
    for (int j = 0; j < kOutputSlots; ++j) {
        // An empty slot (role 0) gets mirror -1, and the search below runs only for a positive
        // mirror, so an empty slot keeps partner -1.
        const int mirror = p.outputs[j] != 0 ? outputTypeMirror(p.outputs[j]) : -1;
        for (int k = 0; mirror > 0 && k < kOutputSlots; ++k) {
            if (k != j && p.outputs[k] == mirror && sameLinkStage(j, k)) {
                partner[static_cast<std::size_t>(j)] = k;
                break;
            }
        }
    }
    return partner;
}

std::vector<device::ChannelPair> linkCandidates(const Profile& p, bool rightToLeft) {
    const auto partner = linkPartners(p);
    std::vector<device::ChannelPair> out;
    for (int j = 0; j < kOutputSlots; ++j) {
        const int k = partner[static_cast<std::size_t>(j)];
        if (k < 0) {
            continue;
        }
        // One comparison serves both directions: with rightToLeft false a pair is kept when j's
        // role is lower than its partner's, with it true when it is not lower.
        const bool lower = p.outputs[j] < p.outputs[k];
        if (lower != rightToLeft) {
            out.push_back({j, k});
        }
    }
    return out;
}

std::vector<device::ChannelPair> currentLinkPairs(const Profile& p) {
    std::vector<device::ChannelPair> out;
    if (!p.linkMode) {
        return out;
    }
    for (int l = 0; l < kChannelSlots; ++l) {
        const int m = p.linkOutputs[l];
        // Keeping only the side with the lower role lists a link that is stored from both channels
        // once.
        if (m >= 0 && m < kOutputSlots && p.outputs[l] < p.outputs[m]) {
            out.push_back({l, m});
        }
    }
    return out;
}

} // namespace nevrix
