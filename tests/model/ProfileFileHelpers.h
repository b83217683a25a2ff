/*
 * Gives the profile file tests seeded data and ways to edit a file's JSON. scramble fills a
 * Profile within the bounds of the installed model record. mutateJson parses a file's text into a
 * cJSON tree, hands the tree to an edit and prints it back; upperCaseKeys and reverseMembers are
 * edits of that kind. writeFileText puts a test's text on disk so the readers can load it as a
 * file.
 */
#pragma once

// Helpers of the profile file tests: a profile with a different valid value in every stored
// member, and edits of a file's JSON tree.

#include "app/ModelCfg.h"
#include "model/Profile.h"

#include <algorithm>
#include <cJSON.h>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace nevrix::test {

// Fills every member that the files store with values that differ from the defaults and from
// other seeds, all inside the ranges the reader enforces, so a round trip must keep them.
inline void scramble(Profile& p, unsigned seed) {
    // Loop bounds come from the installed model record. Under a ModelScope only that model's
    // channels are filled, and the other slots keep their defaults.
    const ModelCfg& cfg = currentModel();
    const int n = cfg.mOUT_CHANNEL_NUMBER;
    const int k = static_cast<int>(seed);
    // Masks input words to one bit per input plus the split cross-source channels. The shift is
    // capped at 30 so that 1 << count stays inside a 32-bit int. Example: 8 inputs and 2 split
    // channels give (1 << 10) - 1 = 0x3FF.
    const int inputBits =
        (1 << std::min(cfg.mMAX_INPUT_CHANNEL_NUMBER + cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 30)) - 1;
    p.source = k % kSourceCount;
    p.mainVolume = 3 + k % 30;
    p.acc = k % 4;
    p.subVolume = -k;
    p.mainVolumeMute = k % 2 == 1;
    for (int c = 0; c < n; ++c) {
        ChannelConfig& ch = p.channels[c];
        ch.gain = -0.1f * static_cast<float>(c + k);
        ch.mute = (c + k) % 2 == 0;
        ch.delay = 0.125f * static_cast<float>((c + k) % 100);
        ch.solo = (c + k) % 2;
        ch.phase = (c + k) % 2 == 1;
        ch.bypass = (c + k) % 3 == 0;
        // Slopes run from 0 to kMaxPassSlope. A filter is marked bypassed exactly when its slope
        // is 0, so the two fields always agree.
        const int hpSlope = (c + k) % (kMaxPassSlope + 1);
        const int lpSlope = (c + 2 * k) % (kMaxPassSlope + 1);
        // Example for c = 1, k = 7: the hp frequency is 20 + 37 + 7 = 64 and the lp frequency is
        // 19000 - 101 - 7 = 18892.
        ch.crossover.hp = PassFilter{20 + 37 * c + k, (c + k) % 5, hpSlope, hpSlope == 0};
        ch.crossover.lp = PassFilter{19000 - 101 * c - k, (c + 3 * k) % 5, lpSlope, lpSlope == 0};
        ch.crossover.bpType = (c + k) % 4;
        // Only the first eqSize bands of the channel are set, and eqSize itself is left as the
        // Profile already has it.
        for (int b = 0; b < ch.eqSize; ++b) {
            EqBand& band = p.eqArray[c][b];
            band.freq = 20 + 613 * b + c + k;
            band.eqFactor = 0.5f + 0.707f * static_cast<float>((b + k) % 30);
            // eqGain runs from -17.9 up to -17.9 + 0.95 * 30 = 10.6 in 31 steps, as (b + c + k) %
            // 31 cycles.
            band.eqGain = -17.9f + 0.95f * static_cast<float>((b + c + k) % 31);
            band.enable = (b + k) % 4 != 0;
        }
    }
    for (int s = 0; s < kSourceCount; ++s) {
        for (int c = 0; c < kInputSlots; ++c) {
            // Masking with inputBits keeps every bit on an input the record has, so the reader has
            // nothing to strip.
            p.inputs[s][c] = (s * 37 + c * 5 + k) & inputBits;
        }
        for (int j = 0; j < kInputSlots; ++j) {
            for (int c = 0; c < kInputSlots; ++c) {
                p.inputMixVolume[s][j][c] = (s + 3 * j + c + k) % 101;
            }
            p.inMixPhase[s][j] = (s + j + k) % 2;
            // The modulo includes kNoViceSource itself, so that value is also written and read
            // back.
            p.csmViceSource[s][j] = (s + j + k) % (kNoViceSource + 1);
            p.csmViceCh[s][j] = (j + k) % 8;
            p.csmViceGain[s][j] = -((s + j + k) % 7);
        }
    }
    for (int c = 0; c < n; ++c) {
        p.outputs[c] = (3 * c + k) % (kMaxOutputType + 1);
        p.outputs_bk[c] = (5 * c + k) % (kMaxOutputType + 1);
        // About one channel in three stays unlinked (-1). The others link to an index below n; for
        // c = 0 and k = 7, 7 % 3 is 1, so the link is 7 % n.
        p.linkOutputs[c] = (c + k) % 3 == 0 ? -1 : (c + k) % n;
        p.showOutChEqualizer[c] = (c + k) % 2 == 0;
    }
    // There are n / 2 bridge pairs, so an odd channel count leaves the last channel unpaired:
    // seven channels give three pairs.
    for (int pair = 0; pair < n / 2; ++pair) {
        p.bridgeOutputs[pair] = (pair + k) % 2;
    }
    p.currOutChannel = (k + 1) % n;
    p.linkMode = k % 2 == 0;
    p.lockMode = k % 3 == 0;
    p.inputThreshold = -40 - k % 20;
    p.powerOffDelay = 3u + seed;
}

// Parses text, lets the edit change the tree, prints it again unformatted.
inline std::string mutateJson(const std::string& text, const std::function<void(cJSON*)>& edit) {
    // Text that does not parse gives an empty string, and the edit is never called.
    cJSON* root = cJSON_Parse(text.c_str());
    if (root == nullptr) {
        return {};
    }
    edit(root);
    // The printed buffer belongs to cJSON and goes back through cJSON_free. The tree is deleted
    // after printing because the edit may have added or replaced nodes that the root now owns.
    char* printed = cJSON_PrintUnformatted(root);
    std::string out = printed != nullptr ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return out;
}

// Upper-cases every key in place, at every depth. Array elements have no key string and are only
// recursed into. Changing case keeps each key's length, so the existing allocation is enough.
inline void upperCaseKeys(cJSON* item) {
    for (cJSON* e = item->child; e != nullptr; e = e->next) {
        if (e->string != nullptr) {
            for (char* c = e->string; *c != '\0'; ++c) {
                *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
            }
        }
        upperCaseKeys(e);
    }
}

// Reverses the member order of every object in the tree.
inline void reverseMembers(cJSON* item) {
    // Each subtree is reversed before its parent. Arrays are recursed into but keep their element
    // order, so only the member order of objects changes.
    std::vector<cJSON*> children;
    for (cJSON* e = item->child; e != nullptr; e = e->next) {
        reverseMembers(e);
        children.push_back(e);
    }
    if (!cJSON_IsObject(item) || children.size() < 2) {
        return;
    }
    std::vector<cJSON*> reversed(children.rbegin(), children.rend());
    for (std::size_t i = 0; i < reversed.size(); ++i) {
        reversed[i]->next = i + 1 < reversed.size() ? reversed[i + 1] : nullptr;
        // The head's prev points to the new last child rather than to null, matching the list
        // layout cJSON uses when it appends items.
        reversed[i]->prev = i > 0 ? reversed[i - 1] : reversed.back();
    }
    item->child = reversed.front();
}

// Binary mode writes the text byte for byte. Success needs both a full fwrite and a clean fclose,
// since buffered data may only fail to reach the file when it is closed.
inline bool writeFileText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace nevrix::test
