#pragma once

// The main window: built from "XML_MAIN" with the channel settings of the current record, it is
// where user actions, posted messages, timers and menu choices enter the program. It decides which
// operation runs for which event; the routes live in tables that each feature fills.

#include "app/ModelCfg.h"
#include "controller/EqualizerManager.h"
#include "kit/KitWindow.h"
#include "kit/PopupMenu.h"
#include "kit/SkinChange.h"

#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <span>

namespace nevrix {

class CLoadingWnd;
class SingleInstance;

class CMainWnd : public kit::KitWindow,
                 public ReloadTarget,
                 public ControllerHost,
                 public kit::SkinChangeReceiver {
    Q_OBJECT
public:
    CMainWnd();
    ~CMainWnd() override;

    // Builds the page for the current record and selects the stored language (or `language`
    // when given, for this run only). Returns false with a reason when the skin cannot build it.
    bool create(QString* error, const QString& language = {});

    // The size of the window at creation, before the screen-fit scale.
    static constexpr int kWidth = 1230;
    static constexpr int kHeight = 650;
    // One column of the speaker panel: a speaker's name and its delay.
    static constexpr int kStripsBarHeight = 8; // the theme's horizontal scroll bar
    int dpi() const { return mDpi; }

    // Posts the close request of a reload (WM_CLOSE with wParam 1); any thread may call it.
    void postCloseForReload() override;

    void ChangeLanguage(const QString& name, const QString& indexText);

    // Opens a menu of the skin under `button`; menu choices come back as "menuclick"
    // notifications with the item's name and user data.
    kit::PopupMenu* openMenu(const QString& skinPath, QWidget* button);
    kit::PopupMenu* currentMenu() const { return mMenu.get(); }
    // The channel for which the output, link or delay-link menu was opened.
    int menuChannel() const { return mMenuChannel; }
    void setMenuChannel(int channel) { mMenuChannel = channel; }

    // The loading window: at most one. A read that ends within the delay shows none: showLoading
    // only arms a timer and holds back the user's input to the page meanwhile; when the delay
    // passes the window is run modally, and showLoading returns at once. closeLoading ends the
    // wait or the window, whichever there is. With a delay of 0 showLoading runs the window at
    // once and returns when it is closed.
    void showLoading();
    void closeLoading();
    CLoadingWnd* loadingWindow() const { return mLoading; }
    bool loadingPending() const { return mLoadingPending; }
    static constexpr int kLoadingDelayMs = 250;
    void setLoadingDelay(int ms) { mLoadingDelayMs = ms; }

    // The channel-settings layout that the current record uses.
    static QString channelSettingsLayout(const ModelCfg& cfg);

    // Every named control: name, class, visible, enabled, shown text (one line each).
    void dumpControls(std::FILE* out) const;
    // Every named control as {"class", "text", "visible", "enabled", "checked"}, with "value" for
    // sliders and progress controls, keyed by name.
    QJsonObject controlsJson() const;

    // Where the controllers of windows made from now on find devices (hidapi when never set).
    static void setDeviceLinkSetup(DeviceLinkSetup setup);
    EqualizerManager* controller() const { return mController.get(); }
    // False when another instance runs; the window then closes itself.
    bool singleInstance() const { return mSingle; }

    // ControllerHost
    kit::KitWindow& window() override { return *this; }
    ReloadTarget* reloadTarget() override { return this; }
    void showTipsBox(const QString& text) override;
    bool askTipsBox(const QString& text) override;
    void closeMessageBoxes() override;
    void closeLoadingWindow() override { closeLoading(); }
    QString chooseFile(const kit::FileDialogOptions& options) override;
    int runUpdateWindow() override;
    int runForceUpdateWindow(const QString& mcuPath, const QString& flashPath) override;

    // SkinChangeReceiver: the background of "root" (the page itself where the layout has no
    // "root") becomes the colour or the picture.
    void OnSkinChanged(const kit::SkinChange& change) override;
    const kit::RootBackground* rootBackground() const { return mBackground; }

    // Who answers the window's file dialogs: the system's dialog unless replaced (tests, scripts).
    void setFileChooser(std::unique_ptr<kit::FileChooser> chooser) { mFileChooser = std::move(chooser); }

protected:
    void notify(const kit::Notification& n) override;
    bool onMessage(kit::PostedMessage& message) override;
    void onTimer(int id) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Whether a click on `button` opens one of the window's menus.
    static bool opensMenu(const QWidget* button);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool buildPage(QString* error);
    // Puts the output strips and their bridges in a sideways scroll, for a page narrower than they
    // are; returns the height of its scroll bar, which the page adds.
    int scrollStrips();
    bool selectLanguage(const QString& language, QString* error);
    void initPageControls();
    void configureMenu(const QString& skinPath, kit::PopupMenu& menu);
    void endLoadingWait();
    // Whether `event` is the user's input to this window while a loading window is waited for.
    bool heldBackInput(QObject* watched, const QEvent* event) const;

    int mDpi = 96;
    std::unique_ptr<kit::PopupMenu> mMenu;
    int mMenuChannel = -1;
    CLoadingWnd* mLoading = nullptr;
    // A loading window is asked for and its delay runs (LOADING_DELAY_TIMER).
    bool mLoadingPending = false;
    int mLoadingDelayMs = kLoadingDelayMs;
    bool mClosing = false;
    bool mSingle = true;
    std::unique_ptr<SingleInstance> mInstance;
    std::unique_ptr<kit::FileChooser> mFileChooser;
    kit::RootBackground* mBackground = nullptr; // owned by the root control
    // Destroyed before the window's controls and its message target.
    std::unique_ptr<EqualizerManager> mController;
};

// A menu that a button of the window opens, and the route table its click goes to.
struct WindowMenu {
    const char* button;
    const char* skinPath;
    const char* table;
};
std::span<const WindowMenu> windowMenus();

// The window's own routes (title bar, menus, language); the controller's features add theirs.
void addMainWindowRoutes(CMainWnd& wnd);

// Lets layouts create the equalizer curve from its class name "Curve".
void registerCurveControl();

} // namespace nevrix
