// The device list: the attached amplifiers in enumeration order, their nicknames, the selection,
// switching with each amplifier's profile kept, and the rename in place.

#include "controller/DeviceIdentity.h"
#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "controller/WindowMessages.h"
#include "device/Packet.h"
#include "kit/KeyText.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace nevrix {

namespace {

// Row height of each entry in the device list, set through the size hint role of every item that
// UpdateDeviceList adds.
constexpr int kItemHeight = 26;

// Lowercases ASCII letters only and leaves every other character as it is. For example, "Dev-A1"
// becomes "dev-a1". SelectDevice uses it so that a path matches whatever its letter case.
std::u16string lower(std::u16string text) {
    for (auto& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

QString qs(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

std::u16string EqualizerManager::LookupNickName(const std::u16string& name) const {
    return readDeviceNickName(name, name);
}

void EqualizerManager::SaveNickName(const std::u16string& name, const std::u16string& nick) {
    writeDeviceNickName(name, nick);
}

// Rebuilds the three parallel lists from scratch, so index i of the paths, names, nicknames and
// combo items all describe the same device. Each combo item shows the nickname and keeps the name
// as its data. With no backend the list comes out empty. The selection is left untouched; callers
// check it afterwards with IsSelectedDeviceInList or SelectFirstDevice.
void EqualizerManager::UpdateDeviceList() {
    DebugLog("UpdateDeviceList\n");
    mDevicePaths.clear();
    mDeviceNames.clear();
    mDeviceNicks.clear();
    auto* combo = qobject_cast<QComboBox*>(control(QStringLiteral("btn_devices")));
    if (combo != nullptr) {
        combo->clear();
    }
    DebugLog("List All Device:\n");
    auto backend = mSetup.backend;
    const auto devices = backend ? backend->enumerate(device::kVendorId, device::kProductId)
                                 : std::vector<device::HidDeviceInfo>{};
    for (const auto& info : devices) {
        // The enumeration is asked for these ids already; any entry with other ids is still
        // skipped here.
        if (info.vendorId != device::kVendorId || info.productId != device::kProductId) {
            continue;
        }
        const std::u16string name = identifyingText(info);
        const std::u16string nick = LookupNickName(name);
        mDevicePaths.push_back(info.path);
        mDeviceNames.push_back(name);
        mDeviceNicks.push_back(nick);
        if (combo != nullptr) {
            combo->addItem(qs(nick), qs(name));
            combo->setItemData(combo->count() - 1, QSize(0, kItemHeight), Qt::SizeHintRole);
        }
    }
    for (const auto& path : mDevicePaths) {
        DebugLog("\tDevice Path: %s\n", path.c_str());
    }
    // A kept profile survives only while its device is listed. An amplifier that is no longer
    // attached loses its cached profile, so on its return it is read again.
    for (auto it = mDeviceProfileCache.begin(); it != mDeviceProfileCache.end();) {
        if (std::find(mDeviceNames.begin(), mDeviceNames.end(), it->first) == mDeviceNames.end()) {
            DebugLog("Remove Device Profile: %s\n", toUtf8(it->first).c_str());
            it = mDeviceProfileCache.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& entry : mDeviceProfileCache) {
        DebugLog("Device Profile: %s\n", toUtf8(entry.first).c_str());
    }
}

// An empty selected path never counts as listed.
bool EqualizerManager::IsSelectedDeviceInList() const {
    DebugLog("IsSelectedDeviceInList\n");
    if (mSelDevicePath.empty()) {
        return false;
    }
    return std::find(mDevicePaths.begin(), mDevicePaths.end(), mSelDevicePath) != mDevicePaths.end();
}

void EqualizerManager::comboSelect(int index) {
    if (auto* combo = qobject_cast<QComboBox*>(control(QStringLiteral("btn_devices")))) {
        combo->setCurrentIndex(index);
    }
}

// Takes entry i of all three lists without a bounds check, so i must be below their common size.
void EqualizerManager::takeDeviceSelection(std::size_t i) {
    mSelDeviceName = mDeviceNames[i];
    mSelDeviceNick = mDeviceNicks[i];
    mSelDevicePath = mDevicePaths[i];
    DebugLog("\tSelect Device Name: %s\n", toUtf8(mSelDeviceName).c_str());
    DebugLog("\tSelect Device Nick Name: %s\n", toUtf8(mSelDeviceNick).c_str());
    DebugLog("\tSelect Device Path: %s\n", mSelDevicePath.c_str());
}

// Clears the selection first, so a miss leaves no device selected and returns -1 with the combo
// unchanged. Each stored path is converted from UTF-8 and lowercased before it is compared with
// the lowercased argument.
int EqualizerManager::SelectDevice(const std::u16string& path) {
    DebugLog("SelectDevice\n");
    mSelDeviceName.clear();
    mSelDeviceNick.clear();
    mSelDevicePath.clear();
    const std::u16string wanted = lower(path);
    for (std::size_t i = 0; i < mDevicePaths.size(); ++i) {
        if (lower(fromUtf8(mDevicePaths[i])) == wanted) {
            takeDeviceSelection(i);
            comboSelect(static_cast<int>(i));
            return static_cast<int>(i);
        }
    }
    return -1;
}

// With an empty list the selection is cleared and the combo is left as it is.
void EqualizerManager::SelectFirstDevice() {
    DebugLog("SelectFirstDevice\n");
    if (mDevicePaths.empty()) {
        mSelDeviceName.clear();
        mSelDeviceNick.clear();
        mSelDevicePath.clear();
        return;
    }
    mSelDeviceName = mDeviceNames[0];
    mSelDeviceNick = mDeviceNicks[0];
    mSelDevicePath = mDevicePaths[0];
    DebugLog("\tSelect Device Name: %s\n", toUtf8(mSelDeviceName).c_str());
    DebugLog("\tSelect Device Nick Name: %s\n", toUtf8(mSelDeviceNick).c_str());
    DebugLog("\tSelect Device Path: %s\n", mSelDevicePath.c_str());
    comboSelect(0);
}

// Re-points the combo after a list rebuild. If the selected path is no longer listed, -1 is
// passed, which leaves the combo with no current item. An empty selection leaves the combo alone.
void EqualizerManager::UpdateSelectDeviceIndex() {
    DebugLog("UpdateSelectDeviceIndex\n");
    if (mSelDevicePath.empty()) {
        return;
    }
    const auto it = std::find(mDevicePaths.begin(), mDevicePaths.end(), mSelDevicePath);
    comboSelect(it == mDevicePaths.end() ? -1 : static_cast<int>(it - mDevicePaths.begin()));
}

// Follows the combo's choice. An index outside the list clears the selection without
// disconnecting. Picking a different device first stores the current profile under the old name,
// then reconnects; Connect may later use such a stored profile. Picking the same device again does
// nothing.
void EqualizerManager::SetDevice() {
    DebugLog("SetDevice\n");
    auto* combo = qobject_cast<QComboBox*>(control(QStringLiteral("btn_devices")));
    if (combo == nullptr) {
        return;
    }
    const int k = combo->currentIndex();
    if (k < 0 || k >= static_cast<int>(mDevicePaths.size())) {
        mSelDeviceName.clear();
        mSelDeviceNick.clear();
        mSelDevicePath.clear();
    } else {
        const auto i = static_cast<std::size_t>(k);
        const bool change = mSelDeviceName != mDeviceNames[i] || mSelDevicePath != mDevicePaths[i];
        if (change) {
            if (!mSelDeviceName.empty()) {
                mDeviceProfileCache[mSelDeviceName] = mState->current;
            }
            takeDeviceSelection(i);
            Disconnect();
            Connect(false);
        }
    }
    for (const auto& entry : mDeviceProfileCache) {
        DebugLog("Device Profile: %s\n", toUtf8(entry.first).c_str());
    }
}

void EqualizerManager::EditDeviceName() {
    DebugLog("EditDeviceName\n");
    auto* combo = qobject_cast<QComboBox*>(control(QStringLiteral("btn_devices")));
    auto* edit = qobject_cast<QLineEdit*>(control(QStringLiteral("edit_device_name")));
    if (combo == nullptr || edit == nullptr || combo->currentIndex() < 0) {
        return;
    }
    // EndEditDeviceName keeps the rename only if the selection is still this name.
    mEditStartName = mSelDeviceName;
    // The first click of the double click opened the list's popup; left open, it would take the
    // keys meant for the edit and a Return would pick an item instead of ending the rename.
    combo->hidePopup();
    combo->hide();
    kit::setLiteralText(edit, qs(mSelDeviceNick));
    edit->show();
    edit->activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

// Returns at once while the edit is hidden. Blank or all-space text falls back to the device name
// as its nickname. If the selection changed during the edit, the typed text is dropped, but the
// combo is still shown again and the window is told the edit ended.
void EqualizerManager::EndEditDeviceName() {
    DebugLog("EditDeviceName\n");
    auto* combo = qobject_cast<QComboBox*>(control(QStringLiteral("btn_devices")));
    auto* edit = qobject_cast<QLineEdit*>(control(QStringLiteral("edit_device_name")));
    if (combo == nullptr || edit == nullptr || combo->currentIndex() < 0 || !edit->isVisible()) {
        return;
    }
    if (mSelDeviceName == mEditStartName) {
        std::u16string nick = trimmed(edit->text().toStdU16String());
        if (nick.empty()) {
            nick = mSelDeviceName;
        }
        mSelDeviceNick = cutNickName(nick);
        combo->setItemText(combo->currentIndex(), qs(mSelDeviceNick));
        SaveNickName(mSelDeviceName, mSelDeviceNick);
    }
    combo->show();
    mWnd.postMessage(WM_DEVICE_NAME_EDITED);
}

} // namespace nevrix
