// The main window as the user sees it: every control the features route is on the page, no key
// is left unresolved in any language, a language change shows every text anew, and the start-up
// loop builds the window again after a model change.

#include "CliRun.h"
#include "ControllerFixture.h"
#include "UiTestEnv.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/WindowMessages.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"
#include "kit/UiLoader.h"
#include "ui/CLoadingWnd.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/NevrixApp.h"
#include "ui/SingleInstance.h"

#include "TempDir.h"
#include "sim/StateFile.h"
#include "sim/VirtualBus.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <memory>
#include <unistd.h>

namespace nevrix {
namespace {

// Each test builds its own main window from the built-in skin, with no device connected, so all of
// them read the same layout.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::useBuiltInSkin(); }

    // A failed create is only a non-fatal expectation carrying the error text, and the window is
    // still returned, so the test goes on and its later checks show what is missing.
    std::unique_ptr<CMainWnd> build(const QString& language) {
        auto wnd = std::make_unique<CMainWnd>();
        QString error;
        EXPECT_TRUE(wnd->create(&error, language)) << error.toStdString();
        return wnd;
    }
};

// Fixed names come first, then the repeated families expanded by index from the current record;
// every name must resolve through control().
TEST_F(MainWindowTest, ThePageHoldsEveryRoutedControl) {
    auto wnd = build(QStringLiteral("en"));
    QStringList names = {"btn_devices",
                         "edit_device_name",
                         "btnConnect",
                         "btn_option",
                         "btn_scene",
                         "btn_advance",
                         "minbtn",
                         "closebtn",
                         "btn_amp_onoff",
                         "btn_rem_out1_onoff",
                         "btn_rem_out2_onoff",
                         "btn_2ohm_spk",
                         "btn_2ohm_spk_13",
                         "btn_2ohm_spk_21",
                         "btn_noise_gate",
                         "option_noise",
                         "btn_auto_on",
                         "btn_debug",
                         "soft_version",
                         "inner_fw_version",
                         "btn_input_source",
                         "btn_source",
                         "slider_main_volume",
                         "edit_main_volume",
                         "main_mute",
                         "slider_acc",
                         "edit_acc",
                         "enableAutoSave",
                         "comb_ch_unit",
                         "btn_lock_output",
                         "btn_link_output",
                         "btn_link_select",
                         "btn_reset_output",
                         "btn_delay_down",
                         "btn_delay_up",
                         "equalizer",
                         "label_channel_name",
                         "phaseCurveBtn",
                         "comb_eq_type",
                         "hp_type",
                         "hp_slop",
                         "hp_freq",
                         "lp_type",
                         "lp_slop",
                         "lp_freq",
                         "btn_reset_eq",
                         "btn_bypass",
                         "btn_arg_eq",
                         "advance_item_mixer"};
    // The checks at the end expect index 11 to exist and 12 not to, which holds for a record with
    // twelve outputs.
    const int channels = currentModel().mOUT_CHANNEL_NUMBER;
    for (int c = 0; c < channels; ++c) {
        for (const char* f :
             {"ch_enable_%1", "ch_output_btn_%1", "ch_show_%1", "slider_ch_volume_%1", "edit_ch_volume_%1",
              "ch_mute_%1", "ch_phase_%1", "ch_solo_%1", "ch_synchronize_%1", "delay_link_%1",
              "slider_ch_delay_%1", "container_ch_delay_%1", "edit_ch_delay_%1"}) {
            names << QString::fromLatin1(f).arg(c);
        }
    }
    // One bridge per pair of outputs: twelve outputs give indexes 0 to 5, and an odd count rounds
    // down.
    for (int p = 0; p < channels / 2; ++p) {
        names << QStringLiteral("ch_bridge_%1").arg(p) << QStringLiteral("bridge_checkbox_%1").arg(p)
              << QStringLiteral("bridge_hl_%1").arg(p);
    }
    // The end of the test expects band 30 to exist and band 31 not to, so the record's band count
    // sets the upper edge.
    for (int b = 0; b < currentModel().mOUTPUT_EQ_NUMBER; ++b) {
        for (const char* f :
             {"eq_freq_%1", "eq_q_%1", "eq_gain_%1", "eq_slider_%1", "pt_enable_%1", "eq_container_%1"}) {
            names << QString::fromLatin1(f).arg(b);
        }
    }
    // Speakers are numbered from 1, not 0, and each has its own delay control.
    for (int r = 1; r <= 28; ++r) {
        names << QStringLiteral("speaker_%1").arg(r) << QStringLiteral("spk_delay_%1").arg(r);
    }
    for (int s = 0; s < 10; ++s) {
        names << QStringLiteral("autoSave%1").arg(s);
    }
    // Each missing name is reported on its own, with the name streamed into the failure.
    for (const QString& name : names) {
        EXPECT_NE(wnd->control(name), nullptr) << name.toStdString();
    }
    // Repeated controls carry their index for the router, and only one copy of each exists.
    EXPECT_EQ(kit::userDataIndex(wnd->control(QStringLiteral("slider_ch_volume_11"))), 11);
    EXPECT_EQ(kit::userDataIndex(wnd->control(QStringLiteral("eq_q_30"))), 30);
    EXPECT_EQ(kit::userDataIndex(wnd->control(QStringLiteral("speaker_28"))), 28);
    // control() returns a single match, so the copies are counted with findChildren to catch a
    // duplicate.
    EXPECT_EQ(wnd->findChildren<QWidget*>(QStringLiteral("ch_mute_0")).size(), 1);
    // One past the last index resolves to nothing: the page builds no spare copies.
    EXPECT_EQ(wnd->control(QStringLiteral("slider_ch_volume_12")), nullptr);
    EXPECT_EQ(wnd->control(QStringLiteral("eq_slider_31")), nullptr);
}

// A fresh window is built per language rather than switched, and the language table's current name
// must follow the argument given to create.
TEST_F(MainWindowTest, NoShownTextKeepsAKeyInAnyLanguage) {
    for (const char* language : {"en", "cn_zh"}) {
        auto wnd = build(QString::fromLatin1(language));
        EXPECT_EQ(kit::LanguageTable::instance().currentName(), QString::fromLatin1(language));
        EXPECT_EQ(test::shownKeyTexts(*wnd), QStringList()) << language;
    }
}

// Connected, with channels at their minimum as the device reports them back (one typed "OFF",
// one moved to the slider's bottom): no text on the page is a raw key, in either language.
class ConnectedPageLanguageTest : public test::ControllerTest {};

// A device is added, the page opened and given five settle rounds; only then are both languages
// checked against it.
TEST_F(ConnectedPageLanguageTest, NoShownTextKeepsAKeyWithChannelsAtTheirMinimum) {
    addDevice(L"C1");
    open();
    settle(5);
    ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    // Each name is paired with the index string that ChangeLanguage takes alongside it.
    const struct {
        const char* name;
        const char* index;
    } languages[] = {{"en", "0"}, {"cn_zh", "1"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        wnd->ChangeLanguage(QString::fromLatin1(language.name), QString::fromLatin1(language.index));
        // The text is resolved in the language just chosen, so it matches what the page itself
        // shows; the assertion stops the test if the key stays unresolved.
        const QString off = kit::LanguageTable::instance().resolve(QStringLiteral("${off}"));
        ASSERT_FALSE(off.contains(QLatin1String("${")));
        clock->advance(1000);
        auto* edit = wnd->control<QLineEdit>(QStringLiteral("edit_ch_volume_1"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        edit->insert(off); // as an input method puts it there: the test's keys are ASCII only
        // Return commits the edit; until then the field holds only typed text.
        QTest::keyClick(edit, Qt::Key_Return);
        clock->advance(1000);
        auto* slider = wnd->control<QSlider>(QStringLiteral("slider_ch_volume_2"));
        ASSERT_NE(slider, nullptr);
        // triggerAction moves the slider as a user action would, so its signals fire, unlike a
        // plain setValue.
        slider->triggerAction(QAbstractSlider::SliderToMinimum);
        // Pending traffic is delivered and the replies shown before the texts are read, so both
        // edits show the value the device reported back, expected here as the resolved off text.
        drain();
        settle();
        EXPECT_EQ(shown("edit_ch_volume_1"), off);
        EXPECT_EQ(shown("edit_ch_volume_2"), off);
        EXPECT_EQ(test::shownKeyTexts(*wnd), QStringList());
    }
}

// The model label is given a literal text that looks like a key, and the language change must
// leave it unchanged.
TEST_F(MainWindowTest, ALanguageChangeShowsEveryTextAnew) {
    auto wnd = build(QStringLiteral("en"));
    auto* scene = wnd->control<QAbstractButton>(QStringLiteral("btn_scene"));
    auto* model = wnd->control<QLabel>(QStringLiteral("label_model"));
    auto* source = wnd->control<QComboBox>(QStringLiteral("btn_input_source"));
    ASSERT_TRUE(scene && model && source);
    kit::setLiteralText(model, QStringLiteral("${tips}")); // a device name is shown as it is
    EXPECT_EQ(scene->text(), QStringLiteral("Scenes"));
    EXPECT_EQ(source->itemText(2), QStringLiteral("Bluetooth"));

    // The choice arrives as the user makes it: a menu item posted to the window.
    auto click = std::make_unique<kit::MenuClick>();
    // The window learns of the choice only through this posted message; processEvents delivers it.
    click->name = QStringLiteral("option_item_language_cn");
    wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(click));
    QCoreApplication::processEvents();

    EXPECT_EQ(kit::LanguageTable::instance().currentName(), QStringLiteral("cn_zh"));
    EXPECT_EQ(scene->text(), QStringLiteral("场景"));
    EXPECT_EQ(source->itemText(2), QStringLiteral("蓝牙"));
    EXPECT_EQ(model->text(), QStringLiteral("${tips}"));
    // The effective index follows the language: 1 for cn_zh, 0 for en, the same strings passed to
    // ChangeLanguage.
    EXPECT_EQ(effectiveLanguageIndex(), 1);

    // The text is checked without processing events, so a direct call must apply the change at
    // once.
    wnd->ChangeLanguage(QStringLiteral("en"), QStringLiteral("0"));
    EXPECT_EQ(scene->text(), QStringLiteral("Scenes"));
    EXPECT_EQ(effectiveLanguageIndex(), 0);
}

TEST_F(MainWindowTest, LoadingWindowOpensAndClosesByMessage) {
    auto wnd = build(QStringLiteral("en"));
    // Without a delay the window comes up as the message is handled.
    wnd->setLoadingDelay(0);
    wnd->show();
    // Posting only queues the request; the window appears when processEvents handles it.
    wnd->postMessage(WM_SHOW_LOADING);
    bool sawLoading = false;
    // Runs inside the loading window's modal loop, as a worker's last message would arrive.
    QTimer::singleShot(0, [&] {
        sawLoading = wnd->loadingWindow() != nullptr && wnd->loadingWindow()->isVisible();
        wnd->postMessage(WM_CLOSE_LOADING);
    });
    QCoreApplication::processEvents(); // returns once the modal run has ended
    EXPECT_TRUE(sawLoading);
    // Once closed, the loading window is dropped and its pointer reads null.
    EXPECT_EQ(wnd->loadingWindow(), nullptr);
}

// Work that ends within the delay shows no loading window, work that lasts shows it until it ends.
// Either way the page takes no input from the moment the work starts, and takes it again after.
TEST_F(MainWindowTest, ALoadingWindowShowsOnlyForWorkThatLasts) {
    // Rows: one ends at 0 ms, within the 200 ms delay; the other ends at 600 ms, three delays, so
    // the window has time to appear.
    constexpr int kDelayMs = 200;
    struct Row {
        const char* what;
        int endsAfterMs;
        bool shown;
    };
    const Row rows[] = {{"ends within the delay", 0, false}, {"lasts", 3 * kDelayMs, true}};
    // Counts the presses that reach the control, after the application's filters.
    struct PressSpy : QObject {
        int presses = 0;
        // The filter counts presses and returns false, so the event still reaches the button.
        bool eventFilter(QObject*, QEvent* e) override {
            presses += e->type() == QEvent::MouseButtonPress ? 1 : 0;
            return false;
        }
    };
    for (const Row& row : rows) {
        auto wnd = build(QStringLiteral("en"));
        wnd->setLoadingDelay(kDelayMs);
        wnd->show();
        auto* mute = wnd->control<QAbstractButton>(QStringLiteral("ch_mute_0"));
        ASSERT_NE(mute, nullptr);
        PressSpy spy;
        mute->installEventFilter(&spy);

        wnd->postMessage(WM_SHOW_LOADING);
        QCoreApplication::processEvents();
        // One pass of events leaves the request pending but shows no window yet, because the 200
        // ms delay has not run out.
        ASSERT_TRUE(wnd->loadingPending()) << row.what;
        EXPECT_EQ(wnd->loadingWindow(), nullptr) << row.what;
        // The click comes while the work is pending; the spy must count none, so input is held
        // back before it reaches the control.
        QTest::mouseClick(mute, Qt::LeftButton);
        EXPECT_EQ(spy.presses, 0) << row.what << ": the page took a click while the work ran";

        bool ended = false;
        bool sawLoading = false;
        // With the window as context, the timer's lambda is dropped if the window is destroyed
        // first.
        QTimer::singleShot(row.endsAfterMs, wnd.get(), [&] {
            sawLoading = wnd->loadingWindow() != nullptr && wnd->loadingWindow()->isVisible();
            wnd->postMessage(WM_CLOSE_LOADING);
            ended = true;
        });
        // Events are processed until the work has ended, nothing is pending and no window is left,
        // with 10 s as the cap so a stuck state fails instead of hanging.
        QElapsedTimer limit;
        limit.start();
        while ((!ended || wnd->loadingPending() || wnd->loadingWindow() != nullptr) &&
               limit.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        EXPECT_TRUE(ended) << row.what;
        EXPECT_EQ(sawLoading, row.shown) << row.what;
        EXPECT_FALSE(wnd->loadingPending()) << row.what;
        EXPECT_EQ(wnd->loadingWindow(), nullptr) << row.what;
        // Nothing comes up later, and the page takes input again.
        QTest::qWait(2 * kDelayMs);
        EXPECT_EQ(wnd->loadingWindow(), nullptr) << row.what;
        QTest::mouseClick(mute, Qt::LeftButton);
        // The one click after the work has ended reaches the control, so input is restored.
        EXPECT_EQ(spy.presses, 1) << row.what;
        // The filter is removed before the spy goes out of scope at the end of the row.
        mute->removeEventFilter(&spy);
    }
}

// The close message is posted first, so the box's own event loop delivers it; the box must return
// 0 and the window must end up hidden.
TEST_F(MainWindowTest, ClosingTheWindowEndsAnOpenMessageBox) {
    auto wnd = build(QStringLiteral("en"));
    wnd->show();
    wnd->postMessage(WM_CLOSE);
    EXPECT_EQ(
        CMsgWnd::ShowMessageBox(wnd.get(), QStringLiteral("${tips}"), QStringLiteral("${lock_output_tips}")),
        0);
    EXPECT_FALSE(wnd->isVisible());
}

// The tests install their own model tables, so the built-in table is restored after each.
class ReloadLoopTest : public ::testing::Test {
protected:
    void TearDown() override { useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)}); }
};

TEST_F(ReloadLoopTest, AModelChangeBuildsTheWindowAgain) {
    // Static, so the table outlives the test body while it is still installed, until TearDown
    // replaces it.
    static ModelCfg table[2] = {gModelCfg[0], gModelCfg[0]};
    // The second record copies the first, with its own id and eight outputs, so the rebuilt window
    // has a different strip count.
    table[1].mFwModelID = 97;
    table[1].mOUT_CHANNEL_NUMBER = 8;
    // The path array is zeroed first because the copy writes no terminator; the zeros end the
    // shorter path.
    std::fill(std::begin(table[1].mSkinPath), std::end(table[1].mSkinPath), u'\0');
    const std::u16string_view other = u"skin\\other\\";
    std::copy(other.begin(), other.end(), table[1].mSkinPath);
    useModelTable(table);

    QList<int> strips;
    // The callback runs once per built window: pass 0 changes the model, which makes the loop
    // build again, and pass 1 closes the window, which ends the loop.
    const int rc = runReloadLoop(StartOptions{}, [&](CMainWnd& wnd, int pass) {
        strips << static_cast<int>(
            wnd.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^strip_\\d+$"))).size());
        if (pass == 0) {
            EXPECT_TRUE(changeModel(1, &wnd));
        } else {
            wnd.close();
        }
    });
    EXPECT_EQ(rc, 0);
    // Twelve strips for the built-in record, then eight for the new one.
    EXPECT_EQ(strips, QList<int>({12, 8})); // the second window was built for the new record
    EXPECT_EQ(gModelIndex.load(), 1);
    // The pending-reload flag is clear once the rebuild has happened.
    EXPECT_FALSE(gReloadPending.load());
}

TEST_F(ReloadLoopTest, AModelChangeWritesTheStateFileAndTheDeviceLivesOn) {
    static ModelCfg table[2] = {gModelCfg[0], gModelCfg[0]};
    table[1].mFwModelID = 97;
    std::fill(std::begin(table[1].mSkinPath), std::end(table[1].mSkinPath), u'\0');
    const std::u16string_view other = u"skin\\other\\";
    std::copy(other.begin(), other.end(), table[1].mSkinPath);
    useModelTable(table);
    test::TempDir dir;
    const std::string path = dir.file("amp.json");
    // Blank lines at its end, which the program does not write: the file at the rebuild shows
    // whether it was written then.
    std::string written;
    {
        // Volume 20 marks the state, so the parsed file shows whether the device's value survived.
        auto state = std::make_unique<sim::DeviceState>();
        state->global.volume = 20;
        written = sim::stateFileText(*state) + "\n\n";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the loop starts.
        std::ofstream(path) << written;
    }

    StartOptions options;
    // The simulated device reads and writes its state at this path.
    options.simulate = true;
    options.simState = QString::fromStdString(path);
    std::string textAtReload;
    const int rc = runReloadLoop(options, [&](CMainWnd& wnd, int pass) {
        if (pass == 0) {
            EXPECT_TRUE(changeModel(1, &wnd));
            return;
        }
        // Read during pass 1, after the window was rebuilt for the new model.
        textAtReload = test::readFile(path);
        wnd.close();
    });
    // Back to the environment's empty bus for the tests that follow.
    auto empty = std::make_shared<sim::VirtualBus>();
    // Restores the device link setup that the simulated run replaced.
    CMainWnd::setDeviceLinkSetup({empty, std::make_shared<device::SteadyClock>(), empty});
    EXPECT_EQ(rc, 0);
    // A differing text means the program rewrote the file, dropping the trailing blank lines,
    // before the rebuild.
    EXPECT_NE(textAtReload, written) << "the file was written when the window was rebuilt";
    auto read = std::make_unique<sim::DeviceState>();
    std::string error;
    ASSERT_TRUE(sim::parseStateText(textAtReload, *read, error)) << error;
    // The rewritten state still holds the volume set before the start, so the device carried its
    // state across the model change.
    EXPECT_EQ(read->global.volume, 20);
}

// Four skins that cannot be used: a damaged archive, a missing file, an endless device and a FIFO.
// Each start must fail without building a window.
TEST_F(ReloadLoopTest, AStartWithoutAUsableSkinFails) {
    test::TempDir dir;
    const QString damaged = QString::fromStdString(dir.file("damaged.zip"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content begins like an archive but does not hold one, so only a real read shows the
    // damage.
    file.write("PK\x03\x04 not really an archive");
    file.close();
    // /dev/zero was read without end, and a FIFO blocked the start-up.
    const std::string fifo = dir.file("fifo.zip");
    // Nothing ever writes to the FIFO, so opening it for reading would wait forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const QString& skin : {damaged, QString::fromStdString(dir.file("missing.zip")),
                                QStringLiteral("/dev/zero"), QString::fromStdString(fifo)}) {
        StartOptions options;
        options.skinFile = skin;
        bool built = false;
        EXPECT_NE(runReloadLoop(options,
                                [&](CMainWnd& wnd, int) {
                                    built = true;
                                    wnd.close();
                                }),
                  0);
        EXPECT_FALSE(built);
    }
}

// Standard error of the process while f runs.
template <typename F>
std::string standardErrorOf(F f) {
    // Buffered output from before is flushed so it does not land in the capture.
    std::fflush(stderr);
    // Descriptor 2 is saved, to be restored afterwards.
    const int saved = ::dup(2);
    // Standard error is pointed at a temporary file for the length of f.
    std::FILE* capture = std::tmpfile();
    ::dup2(::fileno(capture), 2);
    f();
    // Flushed again so everything f wrote reaches the capture before descriptor 2 is restored.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Returns the whole text written during f.
    return test::slurpFile(capture);
}

TEST_F(ReloadLoopTest, ARefusedSecondInstanceFailsAndMakesNoOutput) {
    // The test holds the lock under the name built from the current model, and expects the loop to
    // find it taken.
    SingleInstance first(std::string("QUARVEL_") + currentModel().mModelName);
    ASSERT_TRUE(first.acquired());
    test::TempDir dir;
    const std::string shot = dir.file("shot.png");
    // With an output asked for, and without (the box is closed as a user would).
    for (const bool screenshot : {true, false}) {
        StartOptions options;
        if (screenshot) {
            options.screenshot = QString::fromStdString(shot);
        }
        // Every 5 ms any message box is closed, as a user would close it, so a box raised in the
        // run without a screenshot cannot block the loop.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] { CMsgWnd::CloseAll(); });
        closer.start(5);
        int rc = 0;
        // The refusal must give exit code 1 and say so on standard error.
        const std::string said = standardErrorOf([&] { rc = runReloadLoop(options); });
        EXPECT_EQ(rc, 1) << screenshot;
        EXPECT_NE(said.find("nevrix: another instance is already running"), std::string::npos) << said;
    }
    // Neither run wrote the screenshot, even when it was asked for.
    EXPECT_FALSE(std::filesystem::exists(shot));
}

} // namespace
} // namespace nevrix
