#pragma once

// What the controller mirrors of one device: the live state (scene 0) and the ten stored scenes,
// their names and which of them hold a setting. A plain value, owned by the user-interface thread
// in the window and by the command-line tool when it syncs.

#include "app/Capacities.h"
#include "model/Profile.h"
#include "model/ProfileFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace nevrix {

struct DeviceMirror {
    Profile current;
    std::array<Profile, kSceneCount> scenes;
    std::array<std::u16string, kSceneCount> sceneNames; // at most 8 units each
    std::uint32_t sceneValidMask = 0;
    bool usbOption = false; // the device's USB power pin is free for the USB source

    // The profile a reply of scene n goes to: 0 the live state, 1..10 a stored scene; nullptr else.
    Profile* profileOfScene(int scene);
};

// Scene names as a whole-configuration file keeps them (8 units, zero-filled) and back.
inline SceneNames sceneNamesOf(const DeviceMirror& m) {
    SceneNames names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::u16string& name = m.sceneNames[i];
        std::copy_n(name.begin(), std::min(name.size(), names[i].size()), names[i].begin());
    }
    return names;
}
inline void setSceneNames(DeviceMirror& m, const SceneNames& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto end = std::find(names[i].begin(), names[i].end(), u'\0');
        m.sceneNames[i].assign(names[i].begin(), end);
    }
}

} // namespace nevrix
