// The scene menu's profile files end to end: the file dialog answered by the test, the device read
// for a whole configuration, the files written, and what the user is told.

#include "ControllerFixture.h"
#include "TempDir.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/Connection.h"
#include "controller/ReplyMessages.h"
#include "controller/StateSink.h"
#include "model/ProfileFile.h"
#include "sim/FaultList.h"
#include "ui/kit/LanguageTable.h"
#include "ui/kit/PopupMenu.h"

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
    QString choose(QWidget*, const kit::FileDialogSpec& spec) override {
        asked.push_back(spec);
        if (answers.empty()) {
            return {};
        }
        QString path = answers.front();
        answers.pop_front();
        return path;
    }
    std::deque<QString> answers;
    std::vector<kit::FileDialogSpec> asked;
};

// A link of the test's own to the device, for seeding it and reading it back as a later session.
struct TestLink {
    TestLink(const std::shared_ptr<sim::VirtualDevice>& dev, const std::shared_ptr<device::Clock>& clock)
        : link(dev, clock) {
        link.OpenHIDDevice("");
        const auto& cfg = currentModel();
        link.SetModelParams(cfg.mFwModelID, cfg.mOUT_CHANNEL_NUMBER, cfg.mMAX_INPUT_CHANNEL_NUMBER,
                            cfg.mSUPPORT_FLOAT_TRIM, cfg.mEQ_FACTOR_PRECISION == 3, false);
    }
    ~TestLink() { link.CloseHIDDevice(false); }
    void gain(int scene, int ch, float value) {
        const float trims[] = {0.0f - value};
        EXPECT_TRUE(link.Trim_Ctrl(scene, 0, ch, ch, trims, true));
    }
    device::DspDevice link;
};

class FileMenuTest : public test::ControllerTest {
protected:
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
        ASSERT_TRUE(action->isVisible()) << item;
        action->trigger();
        // Reading stored scenes waits a second of the device's time for each.
        settle(100);
    }
    bool connected() const {
        return wnd->controller()->connectionState() == EqualizerManager::ConnState::Connected;
    }
    static QString text(const char* key) {
        return kit::LanguageTable::instance().resolve(QString::fromUtf8(key));
    }

    test::TempDir dir;
    ListChooser* chooser = nullptr;
};

TEST_F(FileMenuTest, TheDialogsOfferTheFilesOfTheirKindInTheStoredLanguage) {
    addDevice(L"A1");
    openWindow();
    ASSERT_TRUE(connected());
    struct Case {
        const char* item;
        int language;
        kit::FileDialogSpec::Mode mode;
        const char16_t* filter;
        const char* suffix;
    };
    const Case cases[] = {
        {"scene_item_save_file", 0, kit::FileDialogSpec::Mode::Save, u"Scene Profile(*.spf);;All Files(*.*)",
         "spf"},
        {"scene_item_save_whole", 0, kit::FileDialogSpec::Mode::Save,
         u"Whole Config Profile(*.wpf);;All Files(*.*)", "wpf"},
        {"scene_item_save_whole", 1, kit::FileDialogSpec::Mode::Save, u"整机配置文件(*.wpf);;所有文件(*.*)",
         "wpf"},
    };
    // The menu offers these entries, and none that would do nothing.
    wnd->control<QAbstractButton>(QStringLiteral("btn_scene"))->click();
    ASSERT_NE(wnd->currentMenu(), nullptr);
    for (const Case& c : cases) {
        EXPECT_NE(wnd->currentMenu()->item(QString::fromUtf8(c.item)), nullptr) << c.item;
    }
    for (const QAction* action : wnd->currentMenu()->actions()) {
        if (!action->isSeparator()) {
            EXPECT_TRUE(wnd->router().handles(QStringLiteral("menuclick"), action->objectName()))
                << action->objectName().toStdString();
        }
    }
    wnd->currentMenu()->close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(storeLanguageIndex(c.language));
        chooser->asked.clear();
        // Cancelled: nothing is written, nothing is said.
        boxes.clear();
        choose(c.item, QString());
        ASSERT_EQ(chooser->asked.size(), 1u);
        const kit::FileDialogSpec& spec = chooser->asked.front();
        EXPECT_EQ(spec.mode, c.mode);
        EXPECT_EQ(spec.filter, QString::fromUtf16(c.filter));
        EXPECT_EQ(spec.defaultSuffix, QString::fromUtf8(c.suffix));
        EXPECT_EQ(spec.folder, QDir::currentPath());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    }
    storeLanguageIndex(0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(FileMenuTest, SavingASceneFileWritesTheCurrentProfileOrSaysItCannot) {
    auto dev = addDevice(L"A1");
    {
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
    choose("scene_item_save_file", path("no-such-folder/live.spf"));
    EXPECT_EQ(boxes, QStringList{text("${profile_create_error}")});
}

TEST_F(FileMenuTest, SavingTheWholeConfigurationReadsEveryStoredSceneFirst) {
    auto dev = addDevice(L"A1");
    const std::uint8_t name[16] = {'C', 'l', 'u', 'b'};
    {
        TestLink seed(dev, clock);
        seed.gain(0, 1, -7.5f);
        ASSERT_TRUE(seed.link.SetSceneName(3, name, 16));
        ASSERT_TRUE(seed.link.SaveScene(3, true));
        // The live setting moves on after the scene was stored.
        seed.gain(0, 1, -2.0f);
    }
    openWindow();
    ASSERT_TRUE(connected());
    choose("scene_item_save_whole", path("whole.wpf"));
    EXPECT_EQ(boxes, QStringList{text("${profile_save_ok}")});
    EXPECT_EQ(wnd->loadingWindow(), nullptr);

    auto current = std::make_unique<Profile>();
    auto scenes = std::make_unique<std::array<Profile, kSceneCount>>();
    SceneNames names{};
    ASSERT_TRUE(readWholeConfigFile(dir.file("whole.wpf"), *current, *scenes, names).ok());
    EXPECT_EQ(current->channels[1].gain, -2.0f);
    EXPECT_EQ((*scenes)[2].channels[1].gain, -7.5f);
    EXPECT_EQ((*scenes)[1].channels[1].gain, 0.0f);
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
    dev->setFaults({});
    ctl().Disconnect();
    choose("scene_item_save_whole", path("offline.wpf"));
    EXPECT_EQ(boxes, QStringList{text("${whole_save_not_connected}")});
    EXPECT_FALSE(std::filesystem::exists(dir.file("offline.wpf")));
}

} // namespace
} // namespace nevrix
