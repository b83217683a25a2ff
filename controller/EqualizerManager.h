#pragma once

// The controller of the main page: it owns the device link, the mirrored device state and the
// profile cache, runs the connection and its workers, keeps the device list, and applies every
// device reply to the state and to the controls of the page.
//
// Threads: everything here runs on the user-interface thread except the workers, which talk to the
// device through the link and post what they found to the window; they never touch a control, a
// profile of the controller or a message box. The controller joins its workers before it goes.

#include "app/ModelCfg.h"
#include "controller/ChannelLogic.h"
#include "controller/DeviceMirror.h"
#include "controller/EditHistory.h"
#include "controller/InputRouting.h"
#include "controller/ParameterDialogs.h"
#include "controller/SceneRules.h"
#include "controller/SpeakerRoles.h"
#include "controller/WorkerSet.h"
#include "device/DspDevice.h"
#include "kit/FileChooser.h"
#include "kit/KitWindow.h"

#include <QObject>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::sim {
class VirtualBus;
}

namespace nevrix {

class DeviceMonitor;
struct ReadDonePayload;
struct WholeReadPayload;
struct SceneSentPayload;
struct WholeSentPayload;

// Messages the controller posts to its own window; outside the range the device link uses.
inline constexpr unsigned WM_CTRL_READ_DONE = 1300;     // the connection read ended; payload ReadDone
inline constexpr unsigned WM_CTRL_PROFILE_VIEW = 1301;  // show the whole current profile
inline constexpr unsigned WM_CTRL_CONNECT_DONE = 1302;  // handshake of a cached connection; wParam result
inline constexpr unsigned WM_CTRL_DEVICE_CHANGE = 1303; // payload DeviceChange
inline constexpr unsigned WM_CTRL_FACTORY_DONE = 1304;  // the factory reset ended; wParam FactoryResetEnd
inline constexpr unsigned WM_CTRL_SCENE_SENT = 1305;    // a scene file went to the device; SceneSent
inline constexpr unsigned WM_CTRL_WHOLE_SENT = 1306;    // a whole configuration went; WholeSent
inline constexpr unsigned WM_CTRL_WHOLE_READ = 1307;    // the device was read for saving; WholeRead
// To the scene window: a scene worker ended; payload SceneDone.
inline constexpr unsigned WM_CTRL_SCENE_DONE = 1308;

// How a scene worker ended, for the scene window that started it.
struct SceneDonePayload : kit::MessagePayload {
    enum class Action { Load, Save, Delete };
    SceneDonePayload(Action a, int n) : action(a), scene(n) {}
    Action action;
    int scene;
    bool ok = false;
    std::string failure;
    // After a failed save or delete the device was asked for the scene's name again, and its
    // answer has reached the mirror.
    bool nameReRead = false;
};

// What the controller needs of its window beyond controls and messages.
class ControllerHost {
public:
    virtual ~ControllerHost() = default;
    virtual kit::KitWindow& window() = 0;
    virtual ReloadTarget* reloadTarget() = 0;
    // A box titled "${tips}" with the one button "${confirm}".
    virtual void showTipsBox(const QString& text) = 0;
    // A box titled "${tips}" with OK and Cancel; true for OK.
    virtual bool askTipsBox(const QString& text) = 0;
    // The manual firmware update window; 1 when it updated the device.
    virtual int runUpdateWindow() = 0;
    // The forced update window with the carried images (empty: none of that kind); 1 when the
    // device must be read again.
    virtual int runForceUpdateWindow(const QString& mcuPath, const QString& flashPath) = 0;
    // Closes message boxes of this window that are open (a device came or went).
    virtual void closeMessageBoxes() = 0;
    virtual void closeLoadingWindow() = 0;
    // The path of a file to open or save; empty when the user cancelled.
    virtual QString chooseFile(const kit::FileDialogOptions& options) = 0;
};

// An open mixer window: replies about its source refresh it (they never send).
class MixerListener {
public:
    virtual ~MixerListener() = default;
    // levels: routing, levels, phases or partners of `source` changed; clip: its clip flags;
    // bridges: the bridge states.
    enum class Change { Levels, Clip, Bridges };
    virtual void mixerReply(Change change, int source) = 0;
};

// An open parameter dialog: replies of the values it shows refresh it (they never send).
class ParameterListener {
public:
    virtual ~ParameterListener() = default;
    virtual void parameterReply() = 0;
};

// Where the link finds devices: hidapi, or the virtual devices of demo mode and the tests.
struct DeviceLinkSetup {
    std::shared_ptr<device::HidBackend> backend;
    std::shared_ptr<device::Clock> clock;
    std::shared_ptr<sim::VirtualBus> bus; // set when the backend is the virtual bus
};

class EqualizerManager : public QObject {
    Q_OBJECT
public:
    enum class ConnState { Disconnected, Connecting, Connected };

    EqualizerManager(ControllerHost& host, DeviceLinkSetup setup);
    ~EqualizerManager() override;

    // Connection lifecycle.
    void InitControls();
    void Connect(bool showFailureBox);
    void Disconnect();
    void OnDspConnected();
    void DevicePlugOut(const std::u16string& path);
    void DevicePlugin(const std::u16string& path);
    void StartForceUpdate();
    // The manual update window (menu entry, or a device that reports no normal firmware); the
    // device is read again after an update.
    void RunUpdateWindow();
    // True while a firmware upgrade holds the link or an update window runs: connections and
    // device notifications are left to the update then.
    bool upgradeRunning() const;
    // The folder of the firmware the forced update carries: fixed at build time (none by
    // default); tests put one of their own in its place.
    static std::string carriedFirmwareFolder();
    static void setCarriedFirmwareFolder(std::string folder);
    void ResetMcuFactoryDefault();
    // How the device answered the factory reset (WM_CTRL_FACTORY_DONE's wParam).
    enum class FactoryResetEnd : unsigned { Ready, Refused, NoAnswer };
    void OnFactoryResetDone(FactoryResetEnd end);
    // WM_MCU_REBOOT: the device restarted; drop what is known of it and read it again.
    void OnDeviceRebooted();
    // The start-up choice of the window: list, first device, connect.
    void StartWithFirstDevice();

    // Device replies and the page.
    void ReadDspValueCallback(const device::DeviceReply& reply);
    void ReadMcuValueCallback(const device::DeviceReply& reply);
    void ReadKtvValueCallback(const device::DeviceReply& reply);
    void ReadSenceValueCallback(const device::DeviceReply& reply);
    void SetReadProfileToView();
    // The whole profile on the page; after a read the bridge states go to the device once more.
    void showProfile(bool afterRead);

    // The EQ menu's text entries (EqualizerEqText.cpp): the shown channel's EQ as parametric EQ
    // text, out to a file or in from one with a report of what had to change.
    void ImportEqText();
    void ExportEqText();

    // Profile files: the scene menu's load and save of a scene file and of the whole configuration
    // (EqualizerFiles.cpp, EqualizerFileLoad.cpp). Each asks for a path first.
    void LoadSenceConfigFromFile();
    void SaveSenceConfigToFile();
    void LoadWholeConfigFromFile();
    void SaveWholeConfigToFile();

    // The device's stored scenes (EqualizerScenes.cpp). Each starts its worker and returns at once;
    // the worker posts WM_CLOSE_LOADING and WM_CTRL_SCENE_DONE to `sceneWnd` when it ends, however
    // it ends. Scene numbers are 1..10.
    void LoadDeviceScene(int scene, const kit::MessageTarget& sceneWnd);
    void SaveDeviceScene(int scene, const SceneNameBytes& name, const kit::MessageTarget& sceneWnd);
    void DeleteDeviceScene(int scene, const kit::MessageTarget& sceneWnd);
    // Asks the device which scene is active, off this thread; the answer goes to the scene target.
    void AskActiveScene();
    // Where the device's scene acknowledgements and the active-scene answer go (nullptr: nowhere).
    void SetSceneReplyTarget(device::ReplySink* sink);
    int sceneId() const { return mSceneId; }
    void setSceneId(int scene) { mSceneId = scene; }

    // Automatic backups of the current profile (EqualizerScenes.cpp): the "enableAutoSave" switch,
    // one backup a minute into the ten "autoSave%d" labels, and loading one back.
    void ToggleAutoSave();
    void AutoSaveScene();
    void LoadAutoSavedScene(const QString& label);
    const AutoSaveRotation& autoSave() const { return *mAutoSave; }
    // Backups go to this folder from now on; the labels show the newest backups in it.
    void useBackupFolder(const std::filesystem::path& folder);
    // The wall time that the link's clock counts from (the time of day of the backups).
    void setBackupWallClock(std::time_t wallNow);

    // Device list and nicknames.
    void UpdateDeviceList();
    bool IsSelectedDeviceInList() const;
    int SelectDevice(const std::u16string& path);
    void SelectFirstDevice();
    void UpdateSelectDeviceIndex();
    void SetDevice();
    void EditDeviceName();
    void EndEditDeviceName();
    std::u16string LookupNickName(const std::u16string& name) const;
    void SaveNickName(const std::u16string& name, const std::u16string& nick);

    // State, for the window, the tests and the tools.
    device::DspDevice& link() { return *mLink; }
    const device::DspDevice& link() const { return *mLink; }
    DeviceMirror& state() { return *mState; }
    Profile& profile() { return mState->current; }
    ConnState connectionState() const { return mConnState; }
    // True while a worker runs or a connection has not settled (demo screenshots wait for it).
    bool busy() const;
    int runningWorkers() const { return mWorkers.running(); }
    const std::u16string& selDeviceName() const { return mSelDeviceName; }
    const std::string& selDevicePath() const { return mSelDevicePath; }
    const std::vector<std::u16string>& deviceNames() const { return mDeviceNames; }
    bool hasCachedProfile(const std::u16string& name) const { return mDeviceProfileCache.count(name) > 0; }
    // Asks for the main volume every second, rounds times (after a source change).
    void pollMainVolume(int rounds);

    // Output channels: volumes, mute, phase, solo, delays, groups, link, lock, reset, switches.
    // The window's routes call the logic directly; the answers of confirmation boxes come in here.
    ChannelLogic& channels() { return *mChannels; }
    // answer: 0 declined, 1 defaults, 2 emptied; the reset runs on a worker behind the loading window.
    void SetOutputReset(int answer);
    // The texts of the channel controls in the language shown ("${off}" as it reads).
    std::string offText() const;

    // EQ and crossover editing of the shown channel (EqualizerEq*.cpp). Every edit is clamped,
    // stored in the current profile, sent queued, copied to the partner and the link group, and
    // drawn again on the curve.
    void SetChEqEdit(int band);
    void SetEqSlider(int band);
    void SetEqFreqUp(int band, bool up);
    void SetEqGainUp(int band, bool up);
    void SetEqQUp(int band, bool up);
    void OnEqEnable(int band);
    void SetEqType();
    void SetHpFreq();
    void SetLpFreq();
    void SetHpFreqUp(bool up);
    void SetLpFreqUp(bool up);
    void SetHpSlope();
    void SetLpSlope();
    void SetHpType();
    void SetLpType();
    void SetFreqDivider(int ch);
    void SetOutputBypass();
    void SetOutputEqReset();
    void SetEqMode();
    // command 0 a band point moved, 1 the high-pass corner, 2 the low-pass corner.
    void EqualizerCallback(int band, int command, bool release);
    // band: the band to select on the curve, -1 to keep the selection.
    void UpdateEqualizer(int band);
    void SendEqBand(int ch, int band, const EqBand& values);

    // Speaker roles and bridges (EqualizerRoles.cpp).
    SpeakerRoles& roles() { return *mRoles; }
    void SetOutputValue(int ch, const std::string& key, bool keepBackup);
    // apply false: only the state and the controls; async: the channel copy runs on a worker behind
    // the loading window.
    void SetBridge(int pair, bool on, bool apply, bool async);
    // Makes ch the shown channel: its strip, crossover and EQ rows.
    void SelectShownChannel(int ch);
    // The car picture (EqualizerSpeakers.cpp): a speaker's click shows the channels that drive it,
    // its delay edit shows the first of them; RefreshSpeakerView shows ch's delay on its speaker.
    void SetSpeakerFocus(int type);
    void OnSpeakerDelayFocus(int type);
    void RefreshSpeakerView(int ch);

    // Input sources and routing of the main page (EqualizerSources.cpp).
    InputRouting& routing() { return *mRouting; }
    // The source combo's choice.
    void SetInputSource(int index);
    // The combo's and the menu's items as the record and the USB option allow.
    void ShowSourceItems();
    bool usbOption() const { return mState->usbOption; }
    // The open mixer window, told about replies; nullptr when none is open.
    void setMixerListener(MixerListener* listener) { mMixer = listener; }
    // The open parameter dialog, told about replies; nullptr when none is open.
    void setParameterListener(ParameterListener* listener) { mParameters = listener; }
    // The cross-source automatic settings, kept between openings of their dialog.
    CsAutoSettings& csAuto() { return mCsAuto; }
    // The main page's controls of values that a parameter dialog also edits (ACC, the noise gate
    // and the noise switch), shown from the profile again.
    void ShowParameterControls();

    // Undo, redo and A/B (EqualizerHistory.cpp). Every user action in any window that changes the
    // live setting is a step; a drag, or changes of one control in quick succession, is one step.
    // Undo, redo and the switch show the restored setting in the page and in an open tool window,
    // and send the device only what differs. With no device they change the page alone.
    void Undo();
    void Redo();
    void SwitchTune();
    const EditHistory& history() const { return *mHistory; }
    // A user action that does not arrive as a notification (a drag on a curve).
    void beginUserAction(const std::string& what);
    void endUserAction();
    // The same for a scope.
    class UserAction {
    public:
        UserAction(EqualizerManager& manager, const std::string& what) : mManager(manager) {
            manager.beginUserAction(what);
        }
        ~UserAction() { mManager.endUserAction(); }
        UserAction(const UserAction&) = delete;
        UserAction& operator=(const UserAction&) = delete;

    private:
        EqualizerManager& mManager;
    };
    // True when the page holds edits made with no device connected that no device has taken yet.
    bool offlineEdits() const { return mOfflineEdits; }

private:
    // Makes device i of the list the selected one (name, nickname, path).
    void takeDeviceSelection(std::size_t i);
    struct EqCurveCache;
    void initEqualizer();
    void applyBandEdit(int ch, int band, int freq, float q, float gain, bool skipUnchanged);
    void applyAutoBypass(int ch, float gain);
    void setEqBypass(int ch, bool on);
    void sendFilter(int ch, bool lowPass);
    void applyCorner(bool lowPass, int freq);
    // The corner typed into hp_freq or lp_freq; a text that is not a frequency is refused.
    void applyTypedCorner(bool lowPass);
    void setPassCode(bool lowPass, bool type, int code);
    void showSlopeList(bool lowPass, int type);
    void showEqRow(int ch, int band);
    void showEqRows(int ch);
    // The row of a band takes the colour and the enabled controls of its type.
    void showBandType(int ch, int band);
    // comb_eq_type shows the type of the band selected on the curve.
    void showSelectedBandType();
    // The crossover, the band rows and the curve of channel ch, after it became the shown one.
    void showChannelEq(int ch);
    // The per-channel pictures: curve toggles, EQ selectors and thumbnails of every channel.
    void refreshChannelPictures();
    void addEqFocusRoutes();
    void showBypassButton(int ch);
    // Curves of the channels, kept between updates so that a drag allocates nothing.
    std::shared_ptr<EqCurveCache> mEqCurves;
    // What each band row shows now (type × 2 + fixed), so a curve update touches only rows that
    // change; -1 before a row was shown.
    std::array<int, kEqBandSlots> mShownBandKinds{};

public:
private:
    void registerMessages();
    void routeControls();
    void startReadMcuValueThread();
    void startSetCurProfileThread();
    void onReadDone(int code, const ReadDonePayload& done);
    void onReadIncomplete(const ReadDonePayload& done);
    void onCachedConnectDone(int result);
    QString chooseProfilePath(bool whole, bool save);
    void registerFileMessages();
    void registerEqTextRoutes();
    QString chooseEqTextPath(bool save);
    void registerFileLoad();
    void onWholeRead(const WholeReadPayload& done);
    void onSceneSent(const SceneSentPayload& done);
    void onWholeSent(const WholeSentPayload& done);
    // Sends the current profile to the live setting behind the loading window, reads it back and
    // reports the check (a loaded scene file or backup).
    void sendCurrentProfile();
    void registerSceneMessages();
    void showAutoSaveLabels();

    void setConnectButton(ConnState state);
    void applyChange(const struct ViewChange& change);
    void showChannel(int ch);
    void showCrossover(int ch);
    void showBand(int ch, int band);
    void showMainVolume();
    void showSource();
    void showSwitches();
    void showInputs(int ch);
    void comboSelect(int index);
    QWidget* control(const QString& name) const;

    ControllerHost& mHost;
    kit::KitWindow& mWnd;
    DeviceLinkSetup mSetup;
    std::unique_ptr<device::DspDevice> mLink;
    std::unique_ptr<device::ReplySink> mReplySink;
    std::unique_ptr<DeviceMirror> mState;
    std::map<std::u16string, Profile> mDeviceProfileCache;
    ConnState mConnState = ConnState::Disconnected;
    bool mForceUpdateActive = false;
    bool mUpdateWindowOpen = false;
    bool mReadRunning = false;
    // A connection read runs: its replies leave the speaker panel and the strips' roles to its end,
    // where they are shown once (showing a speaker lays the page out anew).
    bool mSpeakersHeld = false;
    bool mSpeakersStale = false;   // a reply changed what they show while they were held
    bool mFileTaskRunning = false; // a file's worker ran; its result has not been shown yet
    int mMainVolumePolls = 0;      // GET_MAIN_VOLUME_TIMER rounds left; set by a source change
    int mSceneId = 0;              // the scene last reported active or last acted on; 0 none
    std::unique_ptr<AutoSaveRotation> mAutoSave;
    std::unique_ptr<BackupClock> mBackupClock;

    std::vector<std::string> mDevicePaths;
    std::vector<std::u16string> mDeviceNames;
    std::vector<std::u16string> mDeviceNicks;
    std::u16string mSelDeviceName;
    std::u16string mSelDeviceNick;
    std::string mSelDevicePath;
    std::u16string mEditStartName;

    std::unique_ptr<DeviceMonitor> mMonitor;
    void initChannels();
    std::unique_ptr<ChannelView> mChannelView;
    std::unique_ptr<ChannelLogic> mChannels;
    void initRoles();
    std::unique_ptr<SpeakerRoleView> mRoleView;
    std::unique_ptr<SpeakerRoles> mRoles;
    void initSources();
    void tellMixer(MixerListener::Change change, int source);
    std::unique_ptr<RoutingView> mRoutingView;
    std::unique_ptr<InputRouting> mRouting;
    MixerListener* mMixer = nullptr;
    ParameterListener* mParameters = nullptr;
    CsAutoSettings mCsAuto;
    void tellParameters(const struct ViewChange& change);
    void initHistory();
    // What a user action left: a step, and an offline edit when no device took it.
    void userActionEnded();
    // Makes `wanted` the live setting (the page's own view state stays) and sends the difference.
    void restoreTune(const Profile& wanted);
    // Sends a tune edited offline after the connection's read, when the user chose so.
    bool sendOfflineTune();
    void showTuneName();
    class HistoryWatch;
    struct HistoryWatchEnd {
        void operator()(HistoryWatch* watch) const;
    };
    std::unique_ptr<EditHistory> mHistory;
    std::unique_ptr<HistoryWatch, HistoryWatchEnd> mHistoryWatch;
    bool mOfflineEdits = false;
    std::unique_ptr<Profile> mOfflineTune; // to send after the read; set by the answer on connecting
    // Declared last: destroyed (stopped and joined) before the link and the state they use.
    WorkerSet mWorkers;
};

} // namespace nevrix
