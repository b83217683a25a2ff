// The scene menu's profile files end to end: the file dialog answered by the test, the device read
// for a whole configuration, the files written, and what the user is told.

#include "ControllerFixture.h"
#include "TempDir.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/Connection.h"
#include "controller/ReplyMessages.h"
#include "controller/StateSink.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"
#include "model/ProfileFile.h"
#include "sim/FaultList.h"

#include <QAction>

#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <thread>

namespace nevrix {
namespace {

// Answers the window's file dialogs from a list, as the user would have chosen.
class ListChooser final : public kit::FileChooser {
public:
    QString choose(QWidget*, const kit::FileDialogOptions& options) override {
        // Recorded before the answer is looked at, so cancelled dialogs are counted too.
        asked.push_back(options);
        if (answers.empty()) {
            return {};
        }
        QString path = answers.front();
        answers.pop_front();
        return path;
    }
    std::deque<QString> answers;
    std::vector<kit::FileDialogOptions> asked;
};

// A link of the test's own to the device, for seeding it and reading it back as a later session.
struct TestLink {
    // Opens its own link to the virtual device with the current model's parameters; the destructor
    // closes it, so the device is free once the scope holding a TestLink ends.
    TestLink(const std::shared_ptr<sim::VirtualDevice>& dev, const std::shared_ptr<device::Clock>& clock)
        : link(dev, clock) {
        link.OpenHIDDevice("");
        const auto& cfg = currentModel();
        link.SetModelParams(cfg.mFwModelID, cfg.mOUT_CHANNEL_NUMBER, cfg.mMAX_INPUT_CHANNEL_NUMBER,
                            cfg.mSUPPORT_FLOAT_TRIM, cfg.mEQ_FACTOR_PRECISION == 3, false);
    }
    ~TestLink() { link.CloseHIDDevice(false); }
    // Sends the negated value as a single-channel trim: gain(0, 2, -4.5f) sends 4.5 to channel 2,
    // and the window then reads that channel's gain as -4.5.
    void gain(int scene, int ch, float value) {
        const float trims[] = {0.0f - value};
        EXPECT_TRUE(link.Trim_Ctrl(scene, 0, ch, ch, trims, true));
    }
    device::DspDevice link;
};

class FileMenuTest : public test::ControllerTest {
protected:
    // Unlike a plain open(), no connection is asserted here; each test checks connected() itself.
    void openWindow() {
        open();
        auto owned = std::make_unique<ListChooser>();
        chooser = owned.get();
        wnd->setFileChooser(std::move(owned));
        settle();
    }
    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }
    // The item of the scene menu, chosen as a user does, with the dialog answered by `answer`.
    void choose(const char* item, const QString& answer) {
        chooser->answers.push_back(answer);
        auto* button = wnd->control<QAbstractButton>(QStringLiteral("btn_scene"));
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_NE(wnd->currentMenu(), nullptr);
        QAction* action = wnd->currentMenu()->item(QString::fromUtf8(item));
        ASSERT_NE(action, nullptr) << item;
        // A hidden item fails the test even though it could still be triggered.
        ASSERT_TRUE(action->isVisible()) << item;
        action->trigger();
        // Reading stored scenes waits a second of the device's time for each.
        settle(100);
    }
    void reconnect();
    std::shared_ptr<sim::VirtualDevice> loadWholeOnFreshDevice();
    std::unique_ptr<DeviceMirror> readScene(const std::shared_ptr<sim::VirtualDevice>& dev, int n);
    bool connected() const {
        return wnd->controller()->connectionState() == EqualizerManager::ConnState::Connected;
    }
    // Resolves a `${key}` in the language that is stored at the time of the call, which is also
    // what the window's boxes use.
    static QString text(const char* key) {
        return kit::LanguageTable::instance().resolve(QString::fromUtf8(key));
    }

    test::TempDir dir;
    ListChooser* chooser = nullptr;
};

// For each entry and language, the test checks the dialog's mode, filter, default suffix and
// starting folder, and that cancelling writes nothing and shows nothing.
TEST_F(FileMenuTest, TheDialogsOfferTheFilesOfTheirKindInTheStoredLanguage) {
    addDevice(L"A1");
    openWindow();
    ASSERT_TRUE(connected());
    struct Case {
        const char* item;
        int language;
        kit::FileDialogOptions::Mode mode;
        const char16_t* filter;
        const char* suffix;
    };
    // Index 0 expects the English filters and index 1 the Chinese ones; the Open dialogs carry no
    // default suffix, while the Save dialogs add "spf" or "wpf".
    const Case cases[] = {
        {"scene_item_save_file", 0, kit::FileDialogOptions::Mode::Save,
         u"Scene Profile(*.spf);;All Files(*.*)", "spf"},
        {"scene_item_load_file", 1, kit::FileDialogOptions::Mode::Open, u"场景配置文件(*.spf);;所有文件(*.*)",
         ""},
        {"scene_item_load_whole", 1, kit::FileDialogOptions::Mode::Open,
         u"整机配置文件(*.wpf);;所有文件(*.*)", ""},
        {"scene_item_save_whole", 0, kit::FileDialogOptions::Mode::Save,
         u"Whole Config Profile(*.wpf);;All Files(*.*)", "wpf"},
        {"scene_item_save_whole", 1, kit::FileDialogOptions::Mode::Save,
         u"整机配置文件(*.wpf);;所有文件(*.*)", "wpf"},
    };
    // The menu offers these entries, and none that would do nothing.
    wnd->control<QAbstractButton>(QStringLiteral("btn_scene"))->click();
    ASSERT_NE(wnd->currentMenu(), nullptr);
    for (const Case& c : cases) {
        EXPECT_NE(wnd->currentMenu()->item(QString::fromUtf8(c.item)), nullptr) << c.item;
    }
    // Every entry other than a separator must have a route, so no entry in the menu does nothing.
    for (const QAction* action : wnd->currentMenu()->actions()) {
        if (!action->isSeparator()) {
            EXPECT_TRUE(wnd->router().handles(QStringLiteral("menuclick"), action->objectName()))
                << action->objectName().toStdString();
        }
    }
    wnd->currentMenu()->close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The language is stored before the click, so the filter is taken from the stored setting
        // at the time the dialog opens.
        ASSERT_TRUE(storeLanguageIndex(c.language));
        // Cleared so that a size of 1 means this item asked for exactly one dialog.
        chooser->asked.clear();
        // Cancelled: nothing is written, nothing is said.
        boxes.clear();
        choose(c.item, QString());
        ASSERT_EQ(chooser->asked.size(), 1u);
        const kit::FileDialogOptions& options = chooser->asked.front();
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.filter, QString::fromUtf16(c.filter));
        EXPECT_EQ(options.defaultSuffix, QString::fromUtf8(c.suffix));
        EXPECT_EQ(options.folder, QDir::currentPath());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    }
    // Restores index 0 for the tests that follow; the result is not checked here.
    storeLanguageIndex(0);
    // None of the cancelled dialogs, in either language, left a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The gain is seeded over the test's own link before the window opens, so the saved file can only
// hold it if the window read it from the device.
TEST_F(FileMenuTest, SavingASceneFileWritesTheCurrentProfileOrSaysItCannot) {
    auto dev = addDevice(L"A1");
    {
        // The block's end destroys the link and closes it before the window connects.
        TestLink seed(dev, clock);
        seed.gain(0, 2, -4.5f);
    }
    openWindow();
    ASSERT_TRUE(connected());
    choose("scene_item_save_file", path("live.spf"));
    EXPECT_EQ(boxes, QStringList{text("${profile_save_ok}")});
    auto saved = std::make_unique<Profile>();
    ASSERT_TRUE(readProfileFile(dir.file("live.spf"), *saved).ok());
    EXPECT_EQ(saved->channels[2].gain, -4.5f);

    boxes.clear();
    // A folder that does not exist makes the file impossible to create, which gives the
    // create-error box.
    choose("scene_item_save_file", path("no-such-folder/live.spf"));
    EXPECT_EQ(boxes, QStringList{text("${profile_create_error}")});
}

// Scene 3 is stored at -7.5 dB, while the live CH2 moves on to -2 dB; the file must hold both, and
// the scene must be read from the device before the file is written.
TEST_F(FileMenuTest, SavingTheWholeConfigurationReadsEveryStoredSceneFirst) {
    auto dev = addDevice(L"A1");
    // The name is four letters followed by zero bytes, up to the 16 bytes passed to SetSceneName.
    const std::uint8_t name[16] = {'C', 'l', 'u', 'b'};
    {
        TestLink seed(dev, clock);
        seed.gain(0, 1, -7.5f);
        ASSERT_TRUE(seed.link.SetSceneName(3, name, 16));
        // As the scene window saves: the live setting becomes scene 3.
        ASSERT_TRUE(seed.link.SaveScene(3, false));
        // The live setting moves on after the scene was stored.
        seed.gain(0, 1, -2.0f);
    }
    openWindow();
    ASSERT_TRUE(connected());
    choose("scene_item_save_whole", path("whole.wpf"));
    EXPECT_EQ(boxes, QStringList{text("${profile_save_ok}")});
    // The loading window used during the read of the scenes is gone once the save ends.
    EXPECT_EQ(wnd->loadingWindow(), nullptr);

    auto current = std::make_unique<Profile>();
    auto scenes = std::make_unique<std::array<Profile, kSceneCount>>();
    SceneNames names{};
    ASSERT_TRUE(readWholeConfigFile(dir.file("whole.wpf"), *current, *scenes, names).ok());
    // The array index is 0-based, so scene 3 is index 2, and channels[1] is CH2; scene 2 was never
    // stored and reads 0 dB.
    EXPECT_EQ(current->channels[1].gain, -2.0f);
    EXPECT_EQ((*scenes)[2].channels[1].gain, -7.5f);
    EXPECT_EQ((*scenes)[1].channels[1].gain, 0.0f);
    // Only the first four UTF-16 units are compared.
    EXPECT_EQ(std::u16string(names[2].data(), 4), u"Club");
    // The page still shows the live setting.
    EXPECT_EQ(ctl().profile().channels[1].gain, -2.0f);
}

TEST_F(FileMenuTest, AWholeConfigurationIsNeitherSavedWithoutADeviceNorFromAnIncompleteRead) {
    auto dev = addDevice(L"A1");
    openWindow();
    ASSERT_TRUE(connected());
    // Every reply from the fifth request on is lost: the read of the scenes cannot finish.
    dev->scheduleFaults({{sim::FaultKind::Drop, 1000, 5}});
    choose("scene_item_save_whole", path("partial.wpf"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains(QStringLiteral("No file was written"))) << boxes.front().toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir.file("partial.wpf")));

    boxes.clear();
    // Faults are cleared so the second case fails only because the device is disconnected.
    dev->setFaults({});
    ctl().Disconnect();
    choose("scene_item_save_whole", path("offline.wpf"));
    EXPECT_EQ(boxes, QStringList{text("${whole_save_not_connected}")});
    EXPECT_FALSE(std::filesystem::exists(dir.file("offline.wpf")));
}

// Ends the connection and forgets the session, so the next connection reads the
// device whole.
void FileMenuTest::reconnect() {
    // Asserts that no cached profile is left for the device, so Connect(true) has to read
    // everything from the device.
    ctl().Disconnect();
    settle();
    ASSERT_FALSE(ctl().hasCachedProfile(ctl().selDeviceName()));
    const auto fresh = std::make_unique<Profile>();
    ctl().profile() = *fresh;
    ctl().Connect(true);
    settle();
    ASSERT_TRUE(connected());
}

TEST_F(FileMenuTest, ASceneFileLoadedOverAChangedDeviceBringsPageAndDeviceBack) {
    auto dev = addDevice(L"A1");
    openWindow();
    ASSERT_TRUE(connected());
    type("edit_ch_delay_1", "2.5");
    // A click toggles the phase of output 3; the second click at the later step turns it off
    // again, as asserted after it.
    wnd->control<QAbstractButton>(QStringLiteral("ch_phase_3"))->click();
    drain();
    choose("scene_item_save_file", path("tune.spf"));
    ASSERT_EQ(boxes, QStringList{text("${profile_save_ok}")});

    type("edit_ch_delay_1", "7");
    wnd->control<QAbstractButton>(QStringLiteral("ch_phase_3"))->click();
    drain();
    // The edit shows delays with three decimals and the "ms" unit.
    ASSERT_EQ(shown("edit_ch_delay_1"), QStringLiteral("7.000 ms"));
    ASSERT_FALSE(ctl().profile().channels[3].phase);
    boxes.clear();
    choose("scene_item_load_file", path("tune.spf"));
    ASSERT_EQ(boxes.size(), 1);
    // "confirmed all" is the wording for a transfer in which every command was answered.
    EXPECT_TRUE(boxes.front().startsWith(QStringLiteral("The device confirmed all ")))
        << boxes.front().toStdString();
    EXPECT_EQ(wnd->loadingWindow(), nullptr);
    EXPECT_EQ(shown("edit_ch_delay_1"), QStringLiteral("2.500 ms"));
    EXPECT_TRUE(ctl().profile().channels[3].phase);
    EXPECT_TRUE(wnd->control<QAbstractButton>(QStringLiteral("ch_phase_3"))->isChecked());

    // What the device reports to a new connection.
    reconnect();
    EXPECT_EQ(shown("edit_ch_delay_1"), QStringLiteral("2.500 ms"));
    EXPECT_TRUE(ctl().profile().channels[3].phase);
    EXPECT_TRUE(wnd->control<QAbstractButton>(QStringLiteral("ch_phase_3"))->isChecked());
}

// Saves a whole configuration from a device with scene 3 ("Club", CH2 at -7.5 dB) stored and CH2
// live at -2 dB, then loads it in a new window on a fresh device, which is returned.
std::shared_ptr<sim::VirtualDevice> FileMenuTest::loadWholeOnFreshDevice() {
    // The first window and device only serve to produce whole.wpf; the returned device, named B2,
    // is on a new bus.
    auto first = addDevice(L"A1");
    const std::uint8_t name[16] = {'C', 'l', 'u', 'b'};
    {
        TestLink seed(first, clock);
        seed.gain(0, 1, -7.5f);
        EXPECT_TRUE(seed.link.SetSceneName(3, name, 16));
        // As the scene window saves: the live setting becomes scene 3.
        EXPECT_TRUE(seed.link.SaveScene(3, false));
        seed.gain(0, 1, -2.0f);
    }
    openWindow();
    EXPECT_TRUE(connected());
    choose("scene_item_save_whole", path("whole.wpf"));
    EXPECT_EQ(boxes, QStringList{text("${profile_save_ok}")});
    // The first window is destroyed before the new bus and the second window are set up.
    wnd.reset();

    // A fresh device, which knows neither the scene nor its name.
    bus = std::make_shared<sim::VirtualBus>();
    auto fresh = addDevice(L"B2");
    openWindow();
    EXPECT_TRUE(connected());
    // Cleared so callers see only the box from the load.
    boxes.clear();
    choose("scene_item_load_whole", path("whole.wpf"));
    // The window is disconnected before the device is returned, and callers read it back through a
    // TestLink of their own.
    ctl().Disconnect();
    settle();
    return fresh;
}

// Stored scene n as the device reports it to a link of its own.
std::unique_ptr<DeviceMirror> FileMenuTest::readScene(const std::shared_ptr<sim::VirtualDevice>& dev, int n) {
    // The link's notifications go through a StateSink into the returned mirror, where scenes[n-1]
    // ends up holding scene n.
    auto mirror = std::make_unique<DeviceMirror>();
    TestLink check(dev, clock);
    StateSink sink(*mirror);
    check.link.SetNotifyWindow(&sink);
    EXPECT_EQ(mcuConnectDSP(check.link, nullptr), kConnectOk);
    std::atomic<bool> done{false};
    // While SyncScene waits on the device's clock, this thread keeps it moving, 100 units of
    // device time per millisecond; `done` stops the thread.
    std::thread ticker([&] {
        while (!done) {
            clock->advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const ReadOutcome r = SyncScene(check.link, n, {});
    done = true;
    ticker.join();
    // Cleared before return, because `sink` is destroyed before `check`, and the link must not
    // keep a pointer to it.
    check.link.SetNotifyWindow(nullptr);
    EXPECT_TRUE(r.completed) << r.stopReason;
    return mirror;
}

// The box may name differences but never lost replies; the scene's name and its valid bit must
// reach the new device whatever happens to its gain.
TEST_F(FileMenuTest, AWholeConfigurationLoadedOnAnotherDeviceIsCheckedAgainstIt) {
    auto fresh = loadWholeOnFreshDevice();
    ASSERT_EQ(boxes.size(), 1);
    const QString box = boxes.front();
    EXPECT_FALSE(box.contains(QStringLiteral("no reply"))) << box.toStdString();
    EXPECT_EQ(ctl().profile().channels[1].gain, -2.0f);
    EXPECT_EQ(ctl().state().sceneNames[2], u"Club");
    std::array<std::uint8_t, 16> stored{};
    bool valid = false;
    fresh->withState([&](sim::DeviceState& d) {
        stored = d.sceneNames[2];
        // Bit 2 stands for scene 3, the same 0-based index used for its name.
        valid = (d.validScenes & (1U << 2)) != 0;
    });
    EXPECT_TRUE(valid);
    EXPECT_EQ(std::memcmp(stored.data(), "Club", 4), 0);
    // The box says what the device holds: the stored scene either arrived, or its difference is
    // named and nothing is called confirmed.
    const float gain = readScene(fresh, 3)->scenes[2].channels[1].gain;
    // A difference for scene 3 is named exactly when the device's stored gain is not -7.5 dB.
    EXPECT_EQ(box.contains(QStringLiteral("scene 3 channel 2")) ||
                  box.contains(QStringLiteral("scene 3 channel 1")),
              gain != -7.5f)
        << box.toStdString();
    // "confirmed all" appears only when the stored gain arrived intact.
    EXPECT_EQ(box.contains(QStringLiteral("confirmed all")), gain == -7.5f) << box.toStdString();
}

TEST_F(FileMenuTest, AWholeConfigurationLoadedOnAnotherDeviceStoresItsScenesThere) {
    auto fresh = loadWholeOnFreshDevice();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().startsWith(QStringLiteral("The device confirmed all ")))
        << boxes.front().toStdString();
    EXPECT_EQ(readScene(fresh, 3)->scenes[2].channels[1].gain, -7.5f);
}

TEST_F(FileMenuTest, ARefusedFileChangesNothingAndSendsNothing) {
    auto dev = addDevice(L"A1");
    openWindow();
    ASSERT_TRUE(connected());
    type("edit_ch_delay_1", "3");
    drain();
    // A file of this model, then one of another model.
    choose("scene_item_save_file", path("good.spf"));
    std::string good;
    {
        std::ifstream in(dir.file("good.spf"), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The model appears in the saved file as the text "model":<id>; replacing the id gives an
    // otherwise valid file of another model.
    const auto model = "\"model\":" + std::to_string(currentModel().mFwModelID);
    ASSERT_NE(good.find(model), std::string::npos);
    std::string other = good;
    other.replace(other.find(model), model.size(), "\"model\":12345");
    struct Case {
        const char* item;
        const char* file;
        std::string content;
        const char* key;
    };
    // Each case must show exactly one box: a truncated file, another model's file, a missing file,
    // a broken whole file, and a scene file opened as a whole one.
    const Case cases[] = {
        {"scene_item_load_file", "damaged.spf", good.substr(0, good.size() / 2), "${profile_load_error}"},
        {"scene_item_load_file", "other.spf", other, "${software_not_match}"},
        {"scene_item_load_file", "missing.spf", {}, "${profile_load_error}"},
        {"scene_item_load_whole", "damaged.wpf", "{\"model\":1", "${profile_load_error}"},
        {"scene_item_load_whole", "scene.wpf", good, "${profile_load_error}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The missing case has empty content, so no file is created for it.
        if (!c.content.empty()) {
            std::ofstream(dir.file(c.file), std::ios::binary) << c.content;
        }
        const auto before = std::make_unique<Profile>(ctl().profile());
        const std::size_t sent = dev->received().size();
        boxes.clear();
        choose(c.item, path(c.file));
        EXPECT_EQ(boxes, QStringList{text(c.key)});
        EXPECT_EQ(dev->received().size(), sent);
        // The profile must be unchanged byte for byte, and the page must still show 3 ms.
        EXPECT_EQ(std::memcmp(before.get(), &ctl().profile(), sizeof(Profile)), 0);
        EXPECT_EQ(shown("edit_ch_delay_1"), QStringLiteral("3.000 ms"));
    }
}

TEST_F(FileMenuTest, WithoutADeviceAFileIsShownAndNothingIsSent) {
    auto dev = addDevice(L"A1");
    openWindow();
    ASSERT_TRUE(connected());
    type("edit_ch_delay_1", "4");
    drain();
    // The saved file holds the 4 ms delay; the later edit to 1 ms is what the page shows before
    // loading.
    choose("scene_item_save_file", path("tune.spf"));
    type("edit_ch_delay_1", "1");
    drain();
    ctl().Disconnect();
    settle();
    const std::size_t sent = dev->received().size();
    boxes.clear();
    choose("scene_item_load_file", path("tune.spf"));
    EXPECT_EQ(boxes, QStringList{text("${transfer_not_connected}")});
    // The page shows the file's 4 ms even though nothing reached the device.
    EXPECT_EQ(shown("edit_ch_delay_1"), QStringLiteral("4.000 ms"));
    EXPECT_EQ(dev->received().size(), sent);
}

TEST_F(FileMenuTest, UnansweredCommandsAreListedAndNeverConfirmed) {
    auto dev = addDevice(L"A1");
    openWindow();
    ASSERT_TRUE(connected());
    type("edit_ch_delay_1", "6");
    drain();
    choose("scene_item_save_file", path("tune.spf"));
    boxes.clear();
    // Two acknowledgements of the transfer are lost; the device does take the
    // commands.
    dev->scheduleFaults({{sim::FaultKind::Drop, 2, 10}});
    choose("scene_item_load_file", path("tune.spf"));
    ASSERT_EQ(boxes.size(), 1);
    const QString box = boxes.front();
    // "2 of" counts the commands whose acknowledgements were lost; the box must not call the
    // transfer confirmed.
    EXPECT_TRUE(box.contains(QStringLiteral("2 of "))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("commands got no reply"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("confirmed"))) << box.toStdString();
}

} // namespace
} // namespace nevrix
