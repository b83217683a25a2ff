/*
 * Builds and runs the main page. `create` registers the curve widget classes, loads the main
 * layout and fills its templates from the model record. It then picks the language and fits the
 * page to the screen. Last it creates the `EqualizerManager` and, if the single-instance lock is
 * held, starts it on the first device. `onMessage` handles only window-level messages and returns
 * false for the rest so the controller's features see them. Loading combines an optional delay,
 * during which an application-wide filter swallows input to this window, with a modal
 * `CLoadingWnd` kept in `mLoading`.
 */
#include "ui/CMainWnd.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "controller/WindowMessages.h"
#include "curve/CurveThumb.h"
#include "curve/UIEqualizer.h"
#include "curve/UIEqualizerAc.h"
#include "device/HidapiBackend.h"
#include "kit/CCircleProgressUI.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "kit/ScreenDpi.h"
#include "kit/UiLoader.h"
#include "ui/CForceUpdateWnd.h"
#include "ui/CLoadingWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/CUpdateFwWnd.h"
#include "ui/SingleInstance.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace nevrix {

namespace {

QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Used for the model's program title, which is stored as UTF-16 text.
QString qs16(const char16_t* text) {
    return QString::fromUtf16(text);
}

// The ISO third-octave centres: what the band edits show before a device has been read.
constexpr int kIsoBands[] = {20,   25,   32,   40,   50,   63,    80,    100,   125,  160,  200,
                             250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                             3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

// Pairs a message id with its name for the trace log in `onMessage`. Ids not in `kTracedMessages`
// are handled without a trace line.
struct MessageName {
    unsigned value;
    const char* name;
};
constexpr MessageName kTracedMessages[] = {
    {WM_READ_DSP_VALUE, "WM_READ_DSP_VALUE"},
    {WM_READ_MCU_VALUE, "WM_READ_MCU_VALUE"},
    {WM_SAVE_SENCE, "WM_SAVE_SENCE"},
    {WM_READ_MCU_UNNORMAL, "WM_READ_MCU_UNNORMAL"},
    {WM_MCU_REBOOT, "WM_MCU_REBOOT"},
    {WM_DSP_CONNECTED, "WM_DSP_CONNECTED"},
    {WM_DSP_DISCONNECTED, "WM_DSP_DISCONNECTED"},
    {WM_READ_KTV_VALUE, "WM_READ_KTV_VALUE"},
    {WM_NEED_FORCE_UPDATE, "WM_NEED_FORCE_UPDATE"},
    {WM_DSP_FW_NEW, "WM_DSP_FW_NEW"},
    {WM_SHOW_LOADING, "WM_SHOW_LOADING"},
    {WM_CLOSE_LOADING, "WM_CLOSE_LOADING"},
};

// A function-local static, so `setDeviceLinkSetup` works before any window exists. `create` takes
// a copy of the stored setup.
DeviceLinkSetup& linkSetup() {
    static DeviceLinkSetup setup;
    return setup;
}

} // namespace

// Takes effect only if called before `create`, which reads the setup once.
void CMainWnd::setDeviceLinkSetup(DeviceLinkSetup setup) {
    linkSetup() = std::move(setup);
}

CMainWnd::CMainWnd() : KitWindow(nullptr) {
    setObjectName(QStringLiteral("MainWnd"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    // Closing does not delete the window; `closeEvent` instead shuts the program down and queues
    // the application's quit.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// The application-wide event filter that points at this window is removed first, so no event
// reaches it while it is being destroyed.
CMainWnd::~CMainWnd() {
    endLoadingWait();
    mMenu.reset();
    mController.reset();
}

void CMainWnd::showTipsBox(const QString& text) {
    CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), text, {QStringLiteral("${confirm}")});
}

// The box is shown with its default buttons; only the answer 1 counts as yes.
bool CMainWnd::askTipsBox(const QString& text) {
    return CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), text) == 1;
}

// The menu entry's way: the controller runs the window and reads the device again after an update.
void openUpdateWindow(CMainWnd& wnd) {
    // Does nothing until `create` has made the controller.
    if (EqualizerManager* ctl = wnd.controller()) {
        ctl->RunUpdateWindow();
    }
}

// Needs the controller, since its link is taken without a check. File choices go through
// `chooseFile`, so the update window shares the main window's chooser.
int CMainWnd::runUpdateWindow() {
    return CUpdateFwWnd::Run(this, mController->link(),
                             [this](const kit::FileDialogOptions& options) { return chooseFile(options); });
}

int CMainWnd::runForceUpdateWindow(const QString& mcuPath, const QString& flashPath) {
    // The manual button of the forced window runs the normal update window. Its answer 1 makes the
    // forced window end with a reread.
    return CForceUpdateWnd::Run(this, mController->link(), mcuPath, flashPath,
                                [this] { return runUpdateWindow(); });
}

QString CMainWnd::chooseFile(const kit::FileDialogOptions& options) {
    // The chooser is made on first use and kept for every later choice.
    if (!mFileChooser) {
        mFileChooser = kit::makeDialogFileChooser();
    }
    return mFileChooser->choose(this, options);
}

// The background is made once, on "root" or else on the content widget. With neither, the skin
// change is dropped. A picture that fails to apply is only logged.
void CMainWnd::OnSkinChanged(const kit::SkinChange& change) {
    if (mBackground == nullptr) {
        QWidget* root = control(QStringLiteral("root"));
        if (root == nullptr) {
            root = content();
        }
        if (root == nullptr) {
            return;
        }
        mBackground = new kit::RootBackground(root);
    }
    if (!mBackground->apply(change)) {
        DebugLog("skin change: no picture %s\n", change.image.toUtf8().constData());
    }
}

void CMainWnd::closeMessageBoxes() {
    CMsgWnd::CloseAll();
}

// Two switches pick the file. For example, an input mixer with 6 inputs gives the 6in mixer file;
// any input count other than 4 uses a 6in file.
QString CMainWnd::channelSettingsLayout(const ModelCfg& cfg) {
    if (cfg.mENABLE_INPUT_MIXER) {
        return cfg.mMAX_INPUT_CHANNEL_NUMBER == 4 ? QStringLiteral("xml/channel_settings_mixer.ui")
                                                  : QStringLiteral("xml/channel_settings_6in_mixer.ui");
    }
    return cfg.mMAX_INPUT_CHANNEL_NUMBER == 4 ? QStringLiteral("xml/channel_settings.ui")
                                              : QStringLiteral("xml/channel_settings_6in.ui");
}

// `create` calls this before loading layouts so that the layout classes "Curve", "CurveAc" and
// "CurveThumb" can be built.
void registerCurveControl() {
    kit::registerControlClass(QStringLiteral("Curve"),
                              [](QWidget* parent) { return new UIEqualizer(parent); });
    kit::registerControlClass(QStringLiteral("CurveAc"),
                              [](QWidget* parent) { return new UIEqualizerAc(parent); });
    kit::registerControlClass(QStringLiteral("CurveThumb"),
                              [](QWidget* parent) { return new CurveThumb(parent); });
}

bool CMainWnd::create(QString* error, const QString& language) {
    registerCurveControl();
    const auto& cfg = currentModel();
    // The templates are instantiated before the language is chosen, so `retranslate` reaches every
    // row they add.
    if (!loadLayout(QStringLiteral("XML_MAIN"), error) || !buildPage(error)) {
        return false;
    }
    setWindowTitle(qs16(cfg.mProgramTitle));
    if (!selectLanguage(language, error)) {
        return false;
    }
    initPageControls();
    // A model with more outputs gets a wider page, and its speaker panel a fourth column.
    const int extraWidth = extraStripsWidth(cfg);
    if (QWidget* speakers = control(QStringLiteral("card_speakers")); speakers != nullptr && extraWidth > 0) {
        speakers->setFixedWidth(speakers->minimumWidth() + kSpeakerColumnWidth);
        if (QWidget* map = control(QStringLiteral("speaker_map"))) {
            map->setProperty("columns", map->property("columns").toInt() + 1);
        }
    }
    // Layouts are scaled for the screen DPI. The curve takes the scale in percent: at 144 DPI it
    // gets 150.
    mDpi = kit::GetScreenFitDpi();
    scaleLayouts(mDpi);
    if (auto* curve = control<UIEqualizer>(QStringLiteral("equalizer"))) {
        curve->setDpiScale(mDpi * 100 / 96);
    }
    // Both sides scale by DPI/96. When the width exceeds the screen's room, the width is clamped
    // to it and the height grows by the strip scroll bar that `scrollStrips` adds.
    QSize size((kWidth + extraWidth) * mDpi / 96, kHeight * mDpi / 96);
    if (const int room = kit::GetScreenFitWidth(); size.width() > room) {
        size = QSize(room, size.height() + scrollStrips());
    }
    // The two listed model IDs get a resizable window; every other model gets a fixed size.
    if (cfg.mSwModelID == 153 || cfg.mSwModelID == 154) {
        resize(size);
    } else {
        setFixedSize(size);
    }
    if (QWidget* bar = control(QStringLiteral("title_bar"))) {
        bar->installEventFilter(this);
    }
    // A button takes Down as "the next control"; on a menu button it opens the menu (eventFilter).
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (opensMenu(button)) {
            button->installEventFilter(this);
        }
    }
    addMainWindowRoutes(*this);
    // A copy is used so the stored setup stays as given. A setup without a backend gets a
    // `HidapiBackend`.
    DeviceLinkSetup setup = linkSetup();
    if (!setup.backend) {
        setup.backend = std::make_shared<device::HidapiBackend>();
    }
    mController = std::make_unique<EqualizerManager>(*this, std::move(setup));
    mController->InitControls();
    // The lock is named after the model. A second instance starts no device, shows its notice once
    // the event loop runs and then closes itself. `create` still returns true so the caller shows
    // the window.
    mInstance = std::make_unique<SingleInstance>(std::string("QUARVEL_") + cfg.mModelName);
    if (!mInstance->acquired()) {
        mSingle = false;
        DebugLog("another instance holds %s\n", mInstance->path().c_str());
        // Told after the window is up, then the window closes itself.
        QTimer::singleShot(0, this, [this] {
            showTipsBox(QStringLiteral("${mutex_tips}"));
            close();
        });
        return true;
    }
    mController->StartWithFirstDevice();
    return true;
}

// Returns 0 and changes nothing when the card has no box layout or a control is missing. Otherwise
// the strips and bridge pairs move into one column inside a horizontal-only scroll area. The
// return value is the height of its scroll bar.
int CMainWnd::scrollStrips() {
    QWidget* card = control(QStringLiteral("card_strips"));
    QWidget* strips = control(QStringLiteral("channel_strips"));
    QWidget* bridges = control(QStringLiteral("bridge_pairs"));
    auto* cardLayout = card != nullptr ? qobject_cast<QBoxLayout*>(card->layout()) : nullptr;
    if (cardLayout == nullptr || strips == nullptr || bridges == nullptr) {
        return 0;
    }
    // Each strip keeps the width its texts need; the scroll shows the rest.
    const int gap = strips->layout() != nullptr ? strips->layout()->spacing() : 0;
    for (QWidget* strip : strips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The layout spacing is taken off each strip's minimum so that a strip plus its gap is one
        // scaled output width.
        strip->setMinimumWidth(kit::scaledToDpi(kOutputStripWidth, mDpi) - gap);
    }
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(cardLayout->spacing());
    cardLayout->removeWidget(strips);
    cardLayout->removeWidget(bridges);
    rowsLayout->addWidget(strips);
    rowsLayout->addWidget(bridges);
    auto* area = new QScrollArea(card);
    area->setObjectName(QStringLiteral("strips_scroll"));
    area->setFocusPolicy(Qt::NoFocus); // Tab goes to the strips' controls and scrolls them into view
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(rows);
    // The rows take the card's height, as they did without the scroll, and its colour.
    rows->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    rows->setAutoFillBackground(false);
    cardLayout->addWidget(area);
    // The scroll bar, as high as the theme draws it, takes its own room below the strips: the
    // outputs and the page grow by it.
    const int bar = kit::scaledToDpi(kStripsBarHeight, mDpi);
    area->horizontalScrollBar()->setFixedHeight(bar);
    if (QWidget* settings = control(QStringLiteral("channel_settings"))) {
        // The settings area's maximum height is the base it grows from, so the page gains exactly
        // the bar's height.
        settings->setFixedHeight(settings->maximumHeight() + bar);
    }
    return bar;
}

// Each template is instantiated from a start index for a count. For example, 5 output channels
// give strips 0 to 4 and 2 bridge pairs, since the division drops the odd one. Speaker items are
// numbered 1 to 28. The chain stops at the first failure.
bool CMainWnd::buildPage(QString* error) {
    const auto& cfg = currentModel();
    if (loadSubLayout(QStringLiteral("channel_settings"), channelSettingsLayout(cfg), error) == nullptr) {
        return false;
    }
    const QString strip = cfg.mENABLE_INPUT_MIXER ? QStringLiteral("xml/channel_strip.ui")
                                                  : QStringLiteral("xml/channel_strip_routing.ui");
    const int channels = cfg.mOUT_CHANNEL_NUMBER;
    return instantiate(QStringLiteral("channel_strips"), strip, 0, channels, error) &&
           instantiate(QStringLiteral("bridge_pairs"), QStringLiteral("xml/bridge_pair.ui"), 0, channels / 2,
                       error) &&
           instantiate(QStringLiteral("eq_bands"), QStringLiteral("xml/eq_band.ui"), 0, cfg.mOUTPUT_EQ_NUMBER,
                       error) &&
           instantiate(QStringLiteral("speaker_map"), QStringLiteral("xml/speaker_item.ui"), 1, 28, error);
}

// English and "cn_zh" must load or `create` fails; Russian and German are optional and failures
// are only logged. The requested name is used if registered, else the stored index's name, and
// "en" if that cannot be selected.
bool CMainWnd::selectLanguage(const QString& language, QString* error) {
    const auto& cfg = currentModel();
    auto& table = kit::LanguageTable::instance();
    table.clear();
    if (!table.registerLanguage(QStringLiteral("en"), QStringLiteral("lan/lan_en.xml"), error) ||
        !table.registerLanguage(QStringLiteral("cn_zh"), QStringLiteral("lan/lan_cn.xml"), error)) {
        return false;
    }
    QString ignored;
    if (cfg.mENABLE_RUSSIA &&
        !table.registerLanguage(QStringLiteral("ru"), QStringLiteral("lan/lan_ru.xml"), &ignored)) {
        DebugLog("%s\n", ignored.toUtf8().constData());
    }
    if (cfg.mENABLE_DEUTSCH &&
        !table.registerLanguage(QStringLiteral("de"), QStringLiteral("lan/lan_de.xml"), &ignored)) {
        DebugLog("%s\n", ignored.toUtf8().constData());
    }
    QString name = language;
    if (name.isEmpty() || !table.isRegistered(name)) {
        name = qs(languageName(effectiveLanguageIndex()));
    }
    // A language the record offers but whose file the skin lacks falls back like any other.
    if (!table.select(name)) {
        table.select(QStringLiteral("en"));
    }
    retranslate();
    return true;
}

// Sets what the page shows before any device has been read.
void CMainWnd::initPageControls() {
    const auto& cfg = currentModel();
    if (auto* label = control<QLabel>(QStringLiteral("label_model"))) {
        kit::setLiteralText(label, qs(cfg.mShowName));
    }
    if (auto* label = control<QLabel>(QStringLiteral("soft_version"))) {
        kit::setKeyText(label, QStringLiteral("${soft_version} ") + qs(kProgramVersion));
    }
    if (auto* label = control<QLabel>(QStringLiteral("inner_fw_version"))) {
        kit::setKeyText(label, QStringLiteral("${inner_fw_version} v%1.%2")
                                   .arg(cfg.mINNER_FW_MAIN_VER)
                                   .arg(cfg.mINNER_FW_SLAVE_VER));
        label->show();
    }
    if (QWidget* debug = control(QStringLiteral("btn_debug"))) {
        debug->setVisible(MarkerFileExists("debug.ini"));
    }
    if (auto* autoOn = control<QAbstractButton>(QStringLiteral("btn_auto_on"))) {
        autoOn->setVisible(cfg.mENABLE_AUTO_ON);
        autoOn->setChecked(cfg.mENABLE_AUTO_ON);
    }
    if (auto* noise = control<QAbstractButton>(QStringLiteral("option_noise"))) {
        noise->setVisible(cfg.mENABLE_NOISE_SWITCH);
        noise->setChecked(cfg.mENABLE_NOISE_SWITCH);
    }
    if (auto* slider = control<QSlider>(QStringLiteral("slider_main_volume"))) {
        slider->setRange(cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_SLIDER_MAX);
        slider->setValue(cfg.mMAIN_VOLUME_SLIDER_DEFAULT);
    }
    if (auto* ring = control<kit::CCircleProgressUI>(QStringLiteral("main_volume_ring"))) {
        ring->setMinimum(cfg.mMAIN_VOLUME_SLIDER_MIN);
        ring->setMaximum(cfg.mMAIN_VOLUME_SLIDER_MAX);
        ring->setValue(cfg.mMAIN_VOLUME_SLIDER_DEFAULT);
    }
    if (auto* edit = control<QLineEdit>(QStringLiteral("edit_main_volume"))) {
        kit::setLiteralText(edit, QString::number(cfg.mMAIN_VOLUME_SLIDER_DEFAULT));
    }
    for (int c = 0; c < cfg.mOUT_CHANNEL_NUMBER; ++c) {
        const QString n = QString::number(c);
        if (auto* head = control<QAbstractButton>(QStringLiteral("ch_enable_") + n)) {
            kit::setLiteralText(head, QStringLiteral("CH%1").arg(c + 1));
            // Only CH1 starts checked, matching the "CH1" channel label set at the end.
            head->setChecked(c == 0);
        }
        if (QWidget* w = control(QStringLiteral("ch_output_btn_") + n)) {
            w->setVisible(cfg.mOUTPUT_VISIBLE);
            w->setEnabled(cfg.mSwModelID != 47);
        }
        if (QWidget* w = control(QStringLiteral("ch_synchronize_") + n)) {
            w->setVisible(cfg.mHAS_LINK_SEL_CH_BUTTON);
        }
        // Without delay-link groups of its own a record moves delays with the link groups.
        if (QWidget* w = control(QStringLiteral("delay_link_") + n)) {
            w->setVisible(ChannelLogic::HasDelayLinkGroups());
        }
        if (QWidget* w = control(QStringLiteral("container_ch_delay_") + n)) {
            w->setVisible(cfg.mENABLE_VERTICAL_SLIDER);
        }
        // Inputs past the model's count are hidden: with 4 inputs, in5 to in8 disappear on every
        // channel.
        for (int in = 1; in <= 8; ++in) {
            if (QWidget* w = control(QStringLiteral("option_ch_in%1_%2").arg(in).arg(c))) {
                w->setVisible(in <= cfg.mMAX_INPUT_CHANNEL_NUMBER);
            }
        }
    }
    for (int b = 0; b < cfg.mOUTPUT_EQ_NUMBER; ++b) {
        if (auto* enable = control<QAbstractButton>(QStringLiteral("pt_enable_%1").arg(b))) {
            kit::setLiteralText(enable, QString::number(b + 1));
        }
        if (auto* freq = control<QLineEdit>(QStringLiteral("eq_freq_%1").arg(b))) {
            // The ISO list has 31 entries and wraps: band 31 shows 20 again.
            kit::setLiteralText(freq, QString::number(kIsoBands[b % std::size(kIsoBands)]));
        }
    }
    for (int r = 1; r <= 28; ++r) {
        const QString n = QString::number(r);
        if (auto* speaker = control<QAbstractButton>(QStringLiteral("speaker_") + n)) {
            kit::setLiteralText(speaker, QString());
        }
        // The speakers of the car appear once a channel takes their role.
        if (QWidget* item = control(QStringLiteral("spk_item_") + n)) {
            item->hide();
        }
    }
    if (auto* label = control<QLabel>(QStringLiteral("label_channel_name"))) {
        kit::setLiteralText(label, QStringLiteral("CH1"));
    }
}

void CMainWnd::postCloseForReload() {
    // Posted, so the close runs after the current handler returns; `onMessage` closes on
    // `WM_CLOSE` whatever its wParam.
    postMessage(WM_CLOSE, 1);
}

void CMainWnd::ChangeLanguage(const QString& name, const QString& indexText) {
    DebugLog("change language to %s - %s\n", name.toUtf8().constData(), indexText.toUtf8().constData());
    // An unknown name changes nothing, and the index is stored only after the switch has worked.
    if (!kit::LanguageTable::instance().select(name)) {
        return;
    }
    storeLanguageIndex(indexText.toInt());
    retranslateAll();
    if (mMenu) {
        mMenu->retranslate();
    }
    update();
    DebugLog("change language finish\n");
}

kit::PopupMenu* CMainWnd::openMenu(const QString& skinPath, QWidget* button) {
    QString error;
    // Assigning `mMenu` drops the menu opened before. It returns null when the skin file fails to
    // load.
    mMenu = kit::PopupMenu::load(skinPath, target(), this, &error);
    if (!mMenu) {
        DebugLog("menu: %s\n", error.toUtf8().constData());
        return nullptr;
    }
    configureMenu(skinPath, *mMenu);
    mMenu->showUnder(button);
    return mMenu.get();
}

// The skin file's name picks the menu. Auto calibration is hidden and disabled rather than
// removed; other entries are removed when their feature is off. "compressors_on" stays while any
// of its three switches is set.
void CMainWnd::configureMenu(const QString& skinPath, kit::PopupMenu& menu) {
    const auto& cfg = currentModel();
    if (skinPath.endsWith(QLatin1String("advance_menu.xml"))) {
        menu.setItemVisible(QStringLiteral("advance_item_autocal"), cfg.mENABLE_AUTO_CALIBRATION);
        menu.setItemEnabled(QStringLiteral("advance_item_autocal"), cfg.mENABLE_AUTO_CALIBRATION);
        if (!cfg.mENABLE_INPUT_MIXER && !cfg.mENABLE_MIXER_BUTTON) {
            menu.removeItem(QStringLiteral("advance_item_mixer"));
        }
        if (!cfg.mENABLE_NOISE_THRESHOLD) {
            menu.removeItem(QStringLiteral("advance_item_noise_threshold"));
        }
        if (!cfg.mENABLE_POWEROFF_DELAY) {
            menu.removeItem(QStringLiteral("advance_item_poweroff_delay"));
        }
        if (!cfg.mENABLE_KTV) {
            menu.removeItem(QStringLiteral("advance_item_ktv"));
        }
        if (!cfg.mENABLE_CS_AUTO) {
            menu.removeItem(QStringLiteral("advance_item_cs_auto"));
        }
        if (!cfg.mENABLE_COMPRESSOR && !cfg.mENABLE_COMPRESSOR2) {
            // The compressor dialog needs one of the two compressor forms; switches alone are not it.
            menu.removeItem(QStringLiteral("advance_item_compressor"));
        }
        if (!cfg.mENABLE_COMPRESSOR && !cfg.mENABLE_COMPRESSOR2 && !cfg.mENABLE_COMPRESSOR_ON) {
            menu.removeItem(QStringLiteral("advance_item_compressors_on"));
        }
    } else if (skinPath.endsWith(QLatin1String("source_menu.xml"))) {
        // The nine counts and item names are parallel arrays, indexed by source. An item shows
        // when its count is positive and `sourceOffered` accepts it with the USB option.
        const int counts[] = {
            cfg.mOPT_INPUT_CHANNEL_NUMBER, cfg.mCOAX_INPUT_CHANNEL_NUMBER, cfg.mBT_INPUT_CHANNEL_NUMBER,
            cfg.mAUX_INPUT_CHANNEL_NUMBER, cfg.mLOW_INPUT_CHANNEL_NUMBER,  cfg.mHI_INPUT_CHANNEL_NUMBER,
            cfg.mDMP_INPUT_CHANNEL_NUMBER, cfg.mUDP_INPUT_CHANNEL_NUMBER,  cfg.mSCP_INPUT_CHANNEL_NUMBER};
        const char* items[] = {"source_item_opt", "source_item_coax", "source_item_bt",
                               "source_item_aux", "source_item_low",  "source_item_hi",
                               "source_item_dmp", "source_item_udp",  "source_item_scp"};
        const auto* combo = control(QStringLiteral("btn_input_source"));
        // Without the source control, -1 matches no source, so no item is ticked.
        const int active = combo != nullptr ? combo->property("currentIndex").toInt() : -1;
        const bool usb = mController != nullptr && mController->usbOption();
        for (int s = 0; s < 9; ++s) {
            menu.setItemVisible(qs(items[s]), counts[s] > 0 && sourceOffered(s, usb));
            if (cfg.mENABLE_SOURCE_TICK) {
                menu.setItemChecked(qs(items[s]), s == active);
            }
        }
    } else if (skinPath.endsWith(QLatin1String("option_menu.xml"))) {
        const auto& table = kit::LanguageTable::instance();
        const QString current = table.currentName();
        const std::pair<const char*, const char*> languages[] = {{"option_item_language_en", "en"},
                                                                 {"option_item_language_cn", "cn_zh"},
                                                                 {"option_item_language_ru", "ru"},
                                                                 {"option_item_language_de", "de"}};
        for (const auto& [item, name] : languages) {
            // A language's item shows only if its file was registered in `selectLanguage`; the
            // current one is ticked.
            menu.setItemVisible(qs(item), table.isRegistered(qs(name)));
            menu.setItemChecked(qs(item), current == qs(name));
        }
    } else if (skinPath.endsWith(QLatin1String("output_menu.xml")) && !cfg.mUSE_KORVA_OUTPUT_TYPE) {
        for (const char* item : {"output_menu_rear_left_mid_freq", "output_menu_rear_right_mid_freq",
                                 "output_menu_front_center_all_freq", "output_menu_rear_center_all_freq"}) {
            menu.removeItem(qs(item));
        }
        for (const char* group : {"output_menu_front_center", "output_menu_rear_center"}) {
            menu.setItemVisible(qs(group), false);
        }
    }
}

void CMainWnd::showLoading() {
    // An open loading window is replaced at once, as the worker that asks takes over from the last.
    if (mLoadingDelayMs <= 0 || mLoading != nullptr) {
        endLoadingWait();
        CLoadingWnd::RunIn(this, mLoading);
        return;
    }
    // Repeated requests while a wait is pending add nothing; the first timer still decides.
    if (!mLoadingPending) {
        // The worker owns the profile from now on: the page takes no input until it is done, as
        // under the loading window.
        mLoadingPending = true;
        QCoreApplication::instance()->installEventFilter(this);
        setTimer(LOADING_DELAY_TIMER, mLoadingDelayMs);
    }
}

// Safe to call at any time; it only undoes what a pending wait set up.
void CMainWnd::endLoadingWait() {
    if (mLoadingPending) {
        mLoadingPending = false;
        stopTimer(LOADING_DELAY_TIMER);
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

// Cancels a pending wait, so work that ends within the delay never shows the window, and closes
// any open one.
void CMainWnd::closeLoading() {
    endLoadingWait();
    CLoadingWnd::CloseIn(mLoading);
}

void CMainWnd::onTimer(int id) {
    if (id == LOADING_DELAY_TIMER && mLoadingPending) {
        endLoadingWait();
        // The work lasts: from here the loading window shows it and holds the user back.
        CLoadingWnd::RunIn(this, mLoading);
    }
}

// Only input events are held back, and only for widgets whose window is this one. Message boxes
// and painting go on.
bool CMainWnd::heldBackInput(QObject* watched, const QEvent* event) const {
    if (!mLoadingPending) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        break;
    default:
        return false;
    }
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget != nullptr && widget->window() == this;
}

void CMainWnd::notify(const kit::Notification& n) {
    DebugLog("Notify %s\n", n.type.toUtf8().constData());
    KitWindow::notify(n);
}

// Trace lines are logged for the listed ids only; handling does not depend on them.
bool CMainWnd::onMessage(kit::PostedMessage& message) {
    const unsigned value = message.message();
    for (const auto& traced : kTracedMessages) {
        if (traced.value == value) {
            DebugLog("[trace] MainWnd recv %s\n", traced.name);
        }
    }
    switch (value) {
    case WM_CLOSE:
        close();
        return true;
    case kit::kMenuClickMessage:
        if (auto* click = message.payloadAs<kit::MenuClick>()) {
            DebugLog("on menu click %s\n", click->name.toUtf8().constData());
            kit::Notification n;
            n.type = QStringLiteral("menuclick");
            n.name = click->name;
            n.userData = click->userData;
            bool ok = false;
            // A menu entry whose user data is not a number gets index -1.
            n.index = click->userData.toInt(&ok);
            if (!ok) {
                n.index = -1;
            }
            notify(n);
        }
        return true;
    case WM_SHOW_LOADING:
        showLoading();
        return true;
    case WM_CLOSE_LOADING:
        closeLoading();
        return false; // the controller then shows channel 0 again
    case WM_MCU_REBOOT:
        closeLoading();
        CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), QStringLiteral("${device_reboot}"),
                                {QStringLiteral("${confirm}")});
        return false; // the controller then reads the device that comes back
    case WM_DEVICE_NAME_EDITED:
        // The rename is over: the list takes the place of the edit again.
        if (QWidget* edit = control(QStringLiteral("edit_device_name"))) {
            edit->hide();
        }
        if (QWidget* list = control(QStringLiteral("btn_devices"))) {
            list->show();
        }
        return false; // the device list itself is refreshed by its feature
    case WM_SHOW_CONNECT_FAIL:
        CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), QStringLiteral("${device_connect_fail}"),
                                {QStringLiteral("${confirm}")});
        return true;
    default:
        // Replies and connection messages belong to the controller's features.
        return false;
    }
}

void CMainWnd::closeEvent(QCloseEvent* event) {
    // `mClosing` makes the shutdown run once even if close is asked for again; the event is always
    // accepted.
    if (!mClosing) {
        mClosing = true;
        DebugLog("MainWnd close\n");
        if (mMenu) {
            mMenu->close();
        }
        if (mController) {
            mController->Disconnect();
        }
        CMsgWnd::CloseAll();
        closeLoading();
        // The loop of the start-up code ends once the window is gone.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
    event->accept();
}

// Menu buttons are the per-channel output buttons plus those listed in `windowMenus`.
bool CMainWnd::opensMenu(const QWidget* button) {
    const QString name = button->objectName();
    if (name.startsWith(QLatin1String("ch_output_btn_"))) {
        return true;
    }
    const auto menus = windowMenus();
    return std::any_of(menus.begin(), menus.end(),
                       [&name](const WindowMenu& menu) { return name == QLatin1String(menu.button); });
}

void CMainWnd::keyPressEvent(QKeyEvent* event) {
    // A dialog ends on Escape; the main window does not.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    KitWindow::keyPressEvent(event);
}

bool CMainWnd::eventFilter(QObject* watched, QEvent* event) {
    // Held-back input is checked first, so neither Down nor a title-bar drag gets through while
    // loading is pending.
    if (heldBackInput(watched, event)) {
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Only the keypad modifier is allowed, so a Down with Shift or Ctrl keeps its usual
        // meaning.
        if (key->key() == Qt::Key_Down && !(key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) &&
            button != nullptr && opensMenu(button)) {
            // Down opens a menu button's menu, as Return and Space do; the menu takes the arrows.
            button->click();
            return true;
        }
    }
    // A left press on the title bar starts the window system's own move, since the window is
    // frameless.
    if (event->type() == QEvent::MouseButtonPress && watched == control(QStringLiteral("title_bar"))) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle() != nullptr) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return KitWindow::eventFilter(watched, event);
}

// Writes one tab-separated line per named widget, skipping unnamed ones and those whose name
// starts with "qt_". Newlines in the text are escaped so each widget stays on one line.
void CMainWnd::dumpControls(std::FILE* out) const {
    QList<QWidget*> all = findChildren<QWidget*>();
    for (const QWidget* w : all) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) {
            continue;
        }
        QString text = kit::shownText(w);
        text.replace(u'\n', QStringLiteral("\\n"));
        std::fprintf(out, "%s\t%s\tvisible=%d\tenabled=%d\t%s\n", name.toUtf8().constData(),
                     w->metaObject()->className(), w->isVisibleTo(this) ? 1 : 0, w->isEnabled() ? 1 : 0,
                     text.toUtf8().constData());
    }
}

QJsonObject CMainWnd::controlsJson() const {
    QJsonObject out;
    for (const QWidget* w : findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // A name already present keeps the first widget `findChildren` returned.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || out.contains(name)) {
            continue;
        }
        QJsonObject entry;
        entry.insert(QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className()));
        entry.insert(QStringLiteral("text"), kit::shownText(w));
        entry.insert(QStringLiteral("visible"), w->isVisibleTo(this));
        entry.insert(QStringLiteral("enabled"), w->isEnabled());
        bool checked = false;
        if (const auto* sbutton = qobject_cast<const kit::CSButtonUI*>(w)) {
            // The program's selected state is what these buttons show as "on".
            checked = sbutton->isSelected() || sbutton->isChecked();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            checked = button->isChecked();
        }
        entry.insert(QStringLiteral("checked"), checked);
        // The value comes from a slider, a progress ring or a progress bar, checked in that order;
        // other widgets get none.
        if (const auto* slider = qobject_cast<const QAbstractSlider*>(w)) {
            entry.insert(QStringLiteral("value"), slider->value());
        } else if (const auto* ring = qobject_cast<const kit::CCircleProgressUI*>(w)) {
            entry.insert(QStringLiteral("value"), ring->value());
        } else if (const auto* bar = qobject_cast<const QProgressBar*>(w)) {
            entry.insert(QStringLiteral("value"), bar->value());
        }
        out.insert(name, entry);
    }
    return out;
}

} // namespace nevrix
