// The scene manager and the automatic backups against the virtual device: what the window shows,
// what goes to the device, what the device holds afterwards, and what the user is told.

#include "ControllerFixture.h"
#include "TempDir.h"
#include "controller/ReplyMessages.h"
#include "controller/SceneRules.h"
#include "controller/WindowMessages.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"
#include "model/LegacyText.h"
#include "model/ModelScope.h"
#include "model/ProfileFile.h"
#include "sim/DeviceState.h"
#include "ui/CLoadingWnd.h"
#include "ui/CNameMsgWnd.h"
#include "ui/CSceneWnd.h"

#include <QAction>

#include <fstream>

namespace nevrix {
namespace {

using Mode = CSceneWnd::Mode;

// Copies at most 15 characters of text into a zeroed 16-byte array, so the last byte is always 0.
// For example, "Bass" fills four bytes and leaves twelve zeros, matching the scene-name layout the
// simulated device stores.
std::array<std::uint8_t, 16> nameBytes(const char* text) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; text[i] != '\0' && i < 15; ++i) {
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    }
    return bytes;
}

class SceneWindowTest : public test::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // The name prompt is answered as a user would: the name typed over the one shown.
        namePrompt.setInterval(2);
        QObject::connect(&namePrompt, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* prompt = qobject_cast<CNameMsgWnd*>(w);
                if (prompt == nullptr || !prompt->isVisible()) {
                    continue;
                }
                auto* edit = prompt->control<QLineEdit>(QStringLiteral("name_edt"));
                // Records the name the prompt offered before anything is typed. Tests use this to
                // check whether an empty or old name was proposed.
                promptsShown << edit->text();
                if (typedName.isNull()) {
                    prompt->control<QAbstractButton>(QStringLiteral("cancel_btn"))->click();
                    continue;
                }
                // Selecting all first makes the typed name replace the offered one instead of
                // being appended to it.
                edit->selectAll();
                // Typed as one input (the test's key helper knows ASCII keys only); the edit's own
                // limit applies as to typing.
                edit->insert(typedName);
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        namePrompt.start();
    }

    // Uses EXPECT rather than ASSERT, so the test still gets the device back if connecting fails.
    std::shared_ptr<sim::VirtualDevice> connectDevice() {
        auto dev = addDevice(L"A1");
        open();
        settle();
        EXPECT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
        return dev;
    }

    // create() reports its error text on failure. The following settle(100) gives the window's
    // queries to the device time to be answered before any check runs.
    std::unique_ptr<CSceneWnd> openScenes(Mode mode) {
        auto w = std::make_unique<CSceneWnd>(wnd.get(), ctl(), mode);
        QString error;
        EXPECT_TRUE(w->create(&error)) << error.toStdString();
        w->show();
        settle(100);
        return w;
    }

    // Selects list item i and confirms, or double-clicks it.
    void act(CSceneWnd& w, int item, bool doubleClick = false) {
        auto* button = w.control<QAbstractButton>(QStringLiteral("listitem_%1").arg(item));
        ASSERT_NE(button, nullptr);
        if (doubleClick) {
            QTest::mouseDClick(button, Qt::LeftButton);
        } else {
            button->click();
            w.control<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
        }
        // Gives the request, any prompt and any message box time to finish before the caller
        // checks the result.
        settle(100);
    }

    static QString listed(CSceneWnd& w, int item) {
        return kit::shownText(w.control(QStringLiteral("value_%1").arg(item)));
    }
    static QString text(const char* key) {
        return kit::LanguageTable::instance().resolve(QString::fromUtf8(key));
    }
    // scene is 1-based while sceneNames is 0-based, so scene 3 reads index 2.
    static std::array<std::uint8_t, 16> deviceName(sim::VirtualDevice& dev, int scene) {
        std::array<std::uint8_t, 16> bytes{};
        dev.withState(
            [&](sim::DeviceState& s) { bytes = s.sceneNames[static_cast<std::size_t>(scene - 1)]; });
        return bytes;
    }
    // Scene n is valid when bit n-1 of validScenes is set. For example, scene 3 tests the mask
    // 0x4.
    static bool deviceHolds(sim::VirtualDevice& dev, int scene) {
        bool valid = false;
        dev.withState([&](sim::DeviceState& s) { valid = (s.validScenes & (1U << (scene - 1))) != 0; });
        return valid;
    }
    // Counts the Flash packets with the given sub-command that the device has received. Tests take
    // the count before and after an action to see what that action sent.
    static int flashRequests(sim::VirtualDevice& dev, device::FlashSub sub) {
        int n = 0;
        for (const sim::RecordedPacket& p : dev.received()) {
            n += p.type == device::raw(device::PacketType::Flash) && p.subcmd == device::raw(sub) ? 1 : 0;
        }
        return n;
    }
    // Sets channel 0's delay through the same edit path a user would type into, using
    // std::to_string for the text. drain() then lets the write reach the device.
    void setLiveDelay(float ms) {
        ctl().channels().SetChDelayEdit(0, std::to_string(ms));
        drain();
    }

    // Runs from SetUp for every test, answering prompts with typedName. A test that drives a
    // prompt itself stops it first.
    QTimer namePrompt;
    QString typedName; // null: the prompt is cancelled
    // Each entry is the text a prompt's edit held when the timer found it.
    QStringList promptsShown;
};

TEST_F(SceneWindowTest, ASavedSceneIsListedAndLoadingItBringsBackTheLiveSetting) {
    auto dev = connectDevice();
    setLiveDelay(2.5f);
    auto w = openScenes(Mode::Save);
    // Before anything is saved, every list item shows an empty name.
    for (int i = 0; i < CSceneWnd::kItems; ++i) {
        EXPECT_EQ(listed(*w, i), QString()) << "erased names are empty: " << i;
    }
    typedName = QStringLiteral("Bass");
    act(*w, 2);
    // The prompt for an unused slot offers an empty name.
    EXPECT_EQ(promptsShown, QStringList{QString()});
    EXPECT_EQ(listed(*w, 2), QStringLiteral("Bass"));
    // List item 2 is scene 3, so the saved scene becomes the highlighted one.
    EXPECT_EQ(w->highlighted(), 2);
    EXPECT_EQ(w->loadingWindow(), nullptr);
    EXPECT_EQ(boxes, QStringList{text("${save_scene_ok}")});
    EXPECT_EQ(deviceName(*dev, 3), nameBytes("Bass"));
    EXPECT_TRUE(deviceHolds(*dev, 3));
    EXPECT_EQ(ctl().state().sceneNames[2], u"Bass");
    // The window is closed before the live setting changes, and a Load window is opened afresh.
    w.reset();

    // The live setting moves on; loading scene 3 brings back what was saved, on the page as read
    // from the device.
    setLiveDelay(1.0f);
    ASSERT_FLOAT_EQ(ctl().profile().channels[0].delay, 1.0f);
    // Answers yes to the load question, so the load goes ahead.
    confirmBoxes = true;
    boxes.clear();
    w = openScenes(Mode::Load);
    EXPECT_EQ(w->highlighted(), 2) << "the device reports scene 3 active";
    act(*w, 2);
    EXPECT_EQ(boxes, QStringList{formatText(text("${load_scene_tips1}"), {"3", "Bass"})});
    EXPECT_FLOAT_EQ(ctl().profile().channels[0].delay, 2.5f);
    // Only the first five characters are compared, so the check does not depend on how many digits
    // the edit shows.
    EXPECT_EQ(kit::shownText(wnd->control(QStringLiteral("edit_ch_delay_0"))).left(5),
              QStringLiteral("2.500"));
    EXPECT_EQ(w->loadingWindow(), nullptr);
    EXPECT_TRUE(ctl().link().CmdCtrlEnabled()) << "edits reach the device again";
}

TEST_F(SceneWindowTest, DeletingClearsTheNameAtOnceAndTheSceneOnTheDevice) {
    auto dev = addDevice(L"A1");
    // The device is prepared before open(), so the connection reads scene 3 as named "Bass" and
    // valid (bit 2 of 0x4).
    dev->withState([](sim::DeviceState& s) {
        s.sceneNames[2] = nameBytes("Bass");
        s.validScenes = 0x4;
    });
    open();
    settle();
    auto w = openScenes(Mode::Delete);
    EXPECT_EQ(listed(*w, 2), QStringLiteral("Bass"));
    act(*w, 2);
    // The list clears the name at once, and no box asks for confirmation first.
    EXPECT_EQ(listed(*w, 2), QString());
    EXPECT_TRUE(boxes.isEmpty()) << "no question, no message: " << boxes.join(u'|').toStdString();
    EXPECT_FALSE(deviceHolds(*dev, 3));
    EXPECT_EQ(deviceName(*dev, 3)[0], 0xFF);
    EXPECT_EQ(w->loadingWindow(), nullptr);
    // The controller's own copy of the name is cleared as well as the device's.
    EXPECT_EQ(ctl().state().sceneNames[2], u"");
}

TEST_F(SceneWindowTest, ADeleteTheDeviceDoesNotAcknowledgeKeepsTheNameAndEndsInBoundedTime) {
    auto dev = addDevice(L"A1");
    dev->withState([](sim::DeviceState& s) {
        s.sceneNames[2] = nameBytes("Bass");
        s.validScenes = 0x4;
    });
    open();
    settle();
    auto w = openScenes(Mode::Delete);
    // Neither the delete nor the question for the name that follows is answered.
    sim::Faults silent;
    // Two silent requests cover the delete and the name question that follows it.
    silent.silentRequests = 2;
    dev->setFaults(silent);
    act(*w, 2);
    // act() must come back with the loading window closed even though neither request got an
    // answer.
    EXPECT_EQ(w->loadingWindow(), nullptr);
    EXPECT_EQ(listed(*w, 2), QStringLiteral("Bass"));
    EXPECT_EQ(ctl().state().sceneNames[2], u"Bass");
    ASSERT_EQ(boxes.size(), 1);
    // The failure text is formatted with scene 3 and an empty extra part. Only its start is
    // compared, since more text may follow.
    EXPECT_TRUE(boxes[0].startsWith(formatText(text("${scene_delete_failed}"), {"3", ""})))
        << boxes[0].toStdString();
}

TEST_F(SceneWindowTest, ADuplicateNameIsRefusedKeepsTheOldNameAndSendsNothing) {
    auto dev = addDevice(L"A1");
    dev->withState([](sim::DeviceState& s) {
        s.sceneNames[2] = nameBytes("Old");
        s.sceneNames[4] = nameBytes("Bass");
        // 0x14 sets bits 2 and 4, marking scenes 3 and 5 valid to match the two names set just
        // above.
        s.validScenes = 0x14;
    });
    open();
    settle();
    confirmBoxes = true; // yes to overwriting scene 3
    auto w = openScenes(Mode::Save);
    // The counts are taken after the window has opened, so only requests caused by the save are
    // compared against them.
    const int names = flashRequests(*dev, device::FlashSub::SceneName);
    const int saves = flashRequests(*dev, device::FlashSub::SaveScene);
    typedName = QStringLiteral("Bass");
    act(*w, 2);
    EXPECT_EQ(promptsShown, QStringList{QStringLiteral("Old")}) << "the old name to edit";
    // The overwrite question for scene 3 is answered yes. The typed name then collides with scene
    // 5's name, and the save is refused.
    EXPECT_EQ(boxes, (QStringList{formatText(text("${save_scene_overwrite}"), {"3"}),
                                  formatText(text("${same_name_tips}"), {"Bass", "5", "Bass"})}));
    EXPECT_EQ(listed(*w, 2), QStringLiteral("Old"));
    EXPECT_EQ(ctl().state().sceneNames[2], u"Old");
    EXPECT_EQ(flashRequests(*dev, device::FlashSub::SceneName), names);
    EXPECT_EQ(flashRequests(*dev, device::FlashSub::SaveScene), saves);
    EXPECT_EQ(w->highlighted(), -1);

    // A long name is cut to seven characters that stay whole, and stored in the code page.
    boxes.clear();
    typedName = QString::fromUtf8("低音炮低音炮低音");
    act(*w, 5);
    EXPECT_EQ(listed(*w, 5), QString::fromUtf8("低音炮低音炮低"));
    // The expected bytes are the seven characters encoded in the legacy code page. Decoding the
    // device's bytes back must give the same seven characters.
    const auto stored = sceneNameBytes(u"低音炮低音炮低", legacyCodePage());
    EXPECT_EQ(deviceName(*dev, 6), stored);
    EXPECT_EQ(narrowToUtf8(reinterpret_cast<const char*>(deviceName(*dev, 6).data()), legacyCodePage()),
              "低音炮低音炮低");

    // Cancelling the prompt sends nothing either.
    typedName = QString();
    // Only the save of scene 6 above added a SaveScene request, so the count is saves + 1. The
    // cancelled prompt for scene 8 adds none.
    act(*w, 7);
    EXPECT_EQ(flashRequests(*dev, device::FlashSub::SaveScene), saves + 1);
}

TEST_F(SceneWindowTest, TheActiveSceneIsHighlightedWhenTheDeviceAnswers) {
    auto dev = addDevice(L"A1");
    dev->withState([](sim::DeviceState& s) { s.currentScene = 4; });
    open();
    settle();
    // The controller is told scene 2 before the window opens. The window highlights item 1 from
    // that known value, and then item 3 once the device reports scene 4.
    ctl().setSceneId(2);
    CSceneWnd w(wnd.get(), ctl(), Mode::Load);
    QString error;
    ASSERT_TRUE(w.create(&error));
    EXPECT_EQ(w.highlighted(), 1) << "at once, from what was known";
    settle(100);
    EXPECT_EQ(w.highlighted(), 3);
    EXPECT_EQ(ctl().sceneId(), 4);

    // In load mode a double click that is declined still moves the highlight; the button does not.
    confirmBoxes = false;
    // With confirmBoxes false the load is declined. A click on item 6 leaves the highlight on 3,
    // while a double click on item 7 moves it there. The question then names scene 8.
    act(w, 6);
    EXPECT_EQ(w.highlighted(), 3);
    act(w, 7, true);
    EXPECT_EQ(w.highlighted(), 7);
    EXPECT_EQ(boxes.last(), formatText(text("${load_scene_tips2}"), {"8"}));
}

TEST_F(SceneWindowTest, TheSceneMenuOpensTheWindowInItsThreeModes) {
    connectDevice();
    struct Seen {
        QString title, confirm, cancel;
    };
    std::vector<Seen> seen;
    QTimer closer;
    closer.setInterval(2);
    // For each visible scene window, records its title and both button texts, then cancels it so
    // the next menu item can be tried.
    QObject::connect(&closer, &QTimer::timeout, [&seen] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = qobject_cast<CSceneWnd*>(top); w != nullptr && w->isVisible()) {
                seen.push_back({kit::shownText(w->control(QStringLiteral("MessageTitle"))),
                                kit::shownText(w->control(QStringLiteral("confirm_btn"))),
                                kit::shownText(w->control(QStringLiteral("cancel_btn")))});
                w->control<QAbstractButton>(QStringLiteral("cancel_btn"))->click();
            }
        }
    });
    closer.start();
    for (const char* item : {"scene_item_load_scene", "scene_item_saveas_scene", "scene_item_delete_scene"}) {
        // The scene menu is reopened on each pass because triggering an item closes it.
        wnd->control<QAbstractButton>(QStringLiteral("btn_scene"))->click();
        QAction* action = wnd->currentMenu()->item(QString::fromUtf8(item));
        ASSERT_NE(action, nullptr) << item;
        ASSERT_TRUE(action->isVisible()) << item;
        action->trigger();
        settle();
    }
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0].title, text("${load_scene}"));
    EXPECT_EQ(seen[0].confirm, text("${load}"));
    EXPECT_EQ(seen[1].title, text("${save_as_scene}"));
    EXPECT_EQ(seen[1].confirm, text("${save}"));
    EXPECT_EQ(seen[2].title, text("${delete_scene}"));
    EXPECT_EQ(seen[2].confirm, text("${delete}"));
    EXPECT_EQ(seen[2].cancel, text("${exit}"));
}

TEST_F(SceneWindowTest, WithoutOtherInputTheNamePromptKeepsToAscii) {
    // Stopped so the fixture's timer does not answer the prompt this test drives itself.
    namePrompt.stop();
    for (const bool asciiOnly : {false, true}) {
        SCOPED_TRACE(asciiOnly);
        ModelCfg cfg = test::builtInRecord();
        cfg.mUNENABLE_INPUT_ZH = asciiOnly;
        test::ModelScope model(cfg);
        QString name = QStringLiteral("Bass");
        CNameMsgWnd prompt(nullptr, name);
        QString error;
        ASSERT_TRUE(prompt.create(&error)) << error.toStdString();
        prompt.show();
        auto* edit = prompt.control<QLineEdit>(QStringLiteral("name_edt"));
        ASSERT_EQ(edit->text(), QStringLiteral("Bass"));
        edit->setFocus();
        edit->end(false);
        // A key event with no key code but with a non-ASCII text stands in for typed input that
        // the prompt may refuse.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("低"));
        QApplication::sendEvent(edit, &key);
        EXPECT_EQ(edit->text(), asciiOnly ? QStringLiteral("Bass") : QString::fromUtf8("Bass低"));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(prompt.result(), 1);
        // After Return the variable given to the prompt holds the accepted text, which is "Bass低"
        // when non-ASCII input is allowed.
        EXPECT_EQ(name, edit->text());
    }
}

class AutoSaveWindowTest : public test::ControllerTest {
protected:
    // Backups go to a folder in the test's temporary directory. The backup clock is set to a fixed
    // local time with the given hour and minute, and tm_isdst -1 lets mktime decide daylight
    // saving. Backups are named after that time: openAt(0, 7) gives 0007.spf and the label
    // "00:07".
    void openAt(int hour, int minute) {
        open();
        settle();
        ctl().useBackupFolder(dir.path() / "autoSave");
        std::tm t{};
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_isdst = -1;
        ctl().setBackupWallClock(std::mktime(&t));
    }
    QAbstractButton* label(int slot) {
        return wnd->control<QAbstractButton>(QStringLiteral("autoSave%1").arg(slot));
    }
    QString labelText(int slot) { return kit::shownText(label(slot)); }
    void toggle() {
        wnd->control<QAbstractButton>(QStringLiteral("enableAutoSave"))->click();
        settle();
    }

    test::TempDir dir;
};

TEST_F(AutoSaveWindowTest, TheSwitchBacksUpAtOnceThenEveryMinuteAndALabelLoadsItsBackup) {
    openAt(0, 7); // no device
    ctl().profile().channels[2].gain = -4.5f;
    // An unused slot shows "--:--".
    EXPECT_EQ(labelText(0), QStringLiteral("--:--"));
    toggle();
    EXPECT_TRUE(wnd->control<QAbstractButton>(QStringLiteral("enableAutoSave"))->isChecked());
    EXPECT_TRUE(wnd->timerActive(STATUS_ATUO_SAVE_TIMER));
    EXPECT_EQ(labelText(0), QStringLiteral("00:07"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "autoSave" / "0007.spf"));

    ctl().profile().channels[2].gain = -1.0f;
    // The clock moves one minute and AutoSaveScene() is called directly, so the next backup lands
    // in slot 1 labelled "00:08".
    clock->advance(60000);
    ctl().AutoSaveScene(); // the timer's tick
    EXPECT_EQ(labelText(1), QStringLiteral("00:08"));
    toggle();
    EXPECT_FALSE(wnd->timerActive(STATUS_ATUO_SAVE_TIMER));

    // "--:--" does nothing; a label loads its backup into the page and, without a device, sends
    // nothing and says nothing.
    label(5)->click();
    settle();
    EXPECT_FLOAT_EQ(ctl().profile().channels[2].gain, -1.0f);
    label(0)->click();
    settle();
    EXPECT_FLOAT_EQ(ctl().profile().channels[2].gain, -4.5f);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    EXPECT_FALSE(ctl().busy());

    // A backup that cannot be read leaves the profile as it was and says so.
    std::ofstream(dir.path() / "autoSave" / "0008.spf") << "{ not json";
    label(1)->click();
    settle();
    EXPECT_FLOAT_EQ(ctl().profile().channels[2].gain, -4.5f);
    // Channel 0 still holds the default gain, so nothing from the unreadable file was partly
    // applied.
    EXPECT_EQ(ctl().profile().channels[0].gain, Profile().channels[0].gain);
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(AutoSaveWindowTest, BackupsOfAnEarlierRunAreShownAtStartAndABackupGoesToTheDevice) {
    std::filesystem::create_directories(dir.path() / "autoSave");
    Profile saved;
    saved.channels[1].delay = 3.0f;
    // The backup is written before the window opens, so it is found when the window starts.
    ASSERT_TRUE(writeProfileFile(saved, (dir.path() / "autoSave" / "2359.spf").string()).ok());
    addDevice(L"A1");
    openAt(0, 0);
    ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    EXPECT_EQ(labelText(0), QStringLiteral("23:59"));
    EXPECT_EQ(labelText(1), QStringLiteral("--:--"));
    // Slot 0 is taken by the earlier run's backup, so the next backup goes to slot 1.
    EXPECT_EQ(ctl().autoSave().slot(), 1);
    label(0)->click();
    settle(100);
    EXPECT_FLOAT_EQ(ctl().profile().channels[1].delay, 3.0f) << "as read back from the device";
    ASSERT_EQ(boxes.size(), 1);
    const QString confirmed = kit::LanguageTable::instance().resolve(QStringLiteral("${transfer_confirmed}"));
    // Only the text before %d in the resolved message is compared, since the number filled into
    // that message is not checked.
    EXPECT_TRUE(boxes[0].startsWith(confirmed.section(QStringLiteral("%d"), 0, 0))) << boxes[0].toStdString();
}

} // namespace
} // namespace nevrix
