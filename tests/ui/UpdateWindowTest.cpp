// The firmware update windows over the main window, against the virtual device on a manual clock:
// the manual update with a chosen file, the forced update with carried images in either stage
// order, a build that carries none, and the vendor-tool models.

#include "ControllerFixture.h"
#include "FirmwareImages.h"
#include "TempDir.h"
#include "model/ModelScope.h"

#include "kit/FileChooser.h"
#include "kit/PopupMenu.h"
#include "ui/CForceUpdateWnd.h"
#include "ui/CUpdateFwWnd.h"
#include "ui/UpdateWorker.h"

#include <QProgressBar>

#include <deque>
#include <functional>

namespace nevrix {
namespace {

using device::ImageKind;

// Answers every file choice with the one path it was built with and records each filter it was
// asked with.
class OneFileChooser final : public kit::FileChooser {
public:
    explicit OneFileChooser(QString path) : mPath(std::move(path)) {}
    QString choose(QWidget*, const kit::FileDialogOptions& options) override {
        filters << options.filter;
        return mPath;
    }
    QStringList filters;

private:
    QString mPath;
};

// The built-in record on the HID upgrade path, with the stage order given.
ModelCfg hidRecord(bool flashFirst) {
    // Copies the built-in record and changes only the platform flag and the stage order.
    ModelCfg cfg = test::builtInRecord();
    cfg.mJIELI_PLATFORM = 0;
    cfg.mUPDATE_FLASH_FIRST = flashFirst;
    return cfg;
}

// The counter is carried from call to call, so one variable serves all 10000 ticks; sampled at
// ticks 10, 11, 13 and 15 the value reads 10, 11, 12, 13, and it ends at 80.
TEST(ProgressCreep, StepsSlowDownAndStopAt80) {
    int value = 0;
    int counter = 0;
    std::vector<int> seen;
    for (int tick = 1; tick <= 10000; ++tick) {
        value = progressCreep(value, counter);
        if (tick == 10 || tick == 11 || tick == 13 || tick == 15) {
            seen.push_back(value);
        }
    }
    // One step a tick up to 11, then one every two ticks.
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(value, 80);
    EXPECT_EQ(progressCreep(93, counter), 93) << "a real value above 80 is never moved";
}

// Each test sets a record and a virtual device with start, then opens the main window and drives
// the update windows through whileOpen while the event loop turns.
class UpdateWindowTest : public test::ControllerTest {
protected:
    // Makes cfg the current record while scope lives, then adds a device that restarts at once
    // after an upgrade and reports the given versions.
    void start(const ModelCfg& cfg, int mainVersion = 1, int slaveVersion = 35) {
        scope = std::make_unique<test::ModelScope>(cfg);
        dev = addDevice(L"SIM-0001");
        dev->withState([&](sim::DeviceState& s) {
            s.upgrade.restartMs = 0;
            s.handshake.masterVersion = static_cast<std::uint8_t>(mainVersion);
            s.handshake.slaveVersion = static_cast<std::uint8_t>(slaveVersion);
        });
    }
    // The carried firmware folder is set on EqualizerManager itself, not on an instance, so it is
    // cleared here to keep it out of the next test; the record scope goes last.
    void TearDown() override {
        ControllerTest::TearDown();
        EqualizerManager::setCarriedFirmwareFolder({});
        scope.reset();
    }
    bool connected() const {
        return wnd->controller()->connectionState() == EqualizerManager::ConnState::Connected;
    }
    std::string writeImage(const test::ImageShape& shape, const char16_t* name) {
        const std::string path = dir.file(QString::fromUtf16(name).toStdString());
        test::writeBytes(path, test::imageFile(shape));
        return path;
    }
    // Runs f on the window of type W each time the event loop turns while it is open, until f
    // returns true; the window's events keep flowing meanwhile.
    template <class W>
    void whileOpen(std::function<bool(W&)> f) {
        // A new timer replaces any earlier one; every 2 ms it calls f on each visible top-level
        // window of type W, so f can work as a step machine returning false until its last step.
        driver = std::make_unique<QTimer>();
        driver->setInterval(2);
        QObject::connect(driver.get(), &QTimer::timeout, [this, f] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* win = qobject_cast<W*>(w); win != nullptr && win->isVisible()) {
                    if (f(*win)) {
                        driver->stop();
                    }
                }
            }
        });
        driver->start();
    }
    // Posts the message a menu click would, naming the item, so the item's action runs when the
    // event loop handles it.
    void menu(const char* item) {
        auto click = std::make_unique<kit::MenuClick>();
        click->name = QString::fromLatin1(item);
        wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(click));
    }
    QString tips(kit::KitWindow& w) const { return kit::shownText(w.control(QStringLiteral("update_tips"))); }
    // Counts MCU handshakes the device received; a larger count after an update shows the
    // controller connected anew.
    int handshakes() const {
        const auto got = dev->received();
        return static_cast<int>(std::count_if(got.begin(), got.end(), [](const sim::RecordedPacket& p) {
            return p.type == device::raw(device::PacketType::Mcu) &&
                   p.subcmd == device::raw(device::McuSub::Handshake);
        }));
    }
    sim::UpgradeWire deviceUpgrade() {
        sim::UpgradeWire u;
        dev->withState([&](sim::DeviceState& s) { u = s.upgrade; });
        return u;
    }

    test::TempDir dir;
    std::unique_ptr<test::ModelScope> scope;
    std::shared_ptr<sim::VirtualDevice> dev;
    std::unique_ptr<QTimer> driver;
};

// The chooser is set before the menu opens the update window, which is then driven in two steps:
// pick the file and start, then wait for the end.
TEST_F(UpdateWindowTest, ManualUpdateWithAChosenFileRunsToTheEndAndTheDeviceIsReadAgain) {
    start(hidRecord(false));
    const std::string image = writeImage({ImageKind::Mcu, 2000, 96, 1, 36}, u"NX-1280_MCU_UPG.bin");
    open();
    auto chooser = std::make_unique<OneFileChooser>(QString::fromStdString(image));
    OneFileChooser* asked = chooser.get();
    wnd->setFileChooser(std::move(chooser));
    settle();
    ASSERT_TRUE(connected());
    const int handshakesBefore = handshakes();

    QStringList texts;
    int barAtEnd = -1;
    int step = 0;
    whileOpen<CUpdateFwWnd>([&](CUpdateFwWnd& w) {
        if (step == 0) {
            w.control<QAbstractButton>(QStringLiteral("file_btn"))->click();
            w.control<QAbstractButton>(QStringLiteral("update_btn"))->click();
            EXPECT_FALSE(w.control(QStringLiteral("closebtn"))->isEnabled()) << "no way out while it runs";
            step = 1;
            return false;
        }
        // The close button stays disabled while the update runs, so its return marks the end; only
        // then are the tips and the bar read.
        if (!w.control(QStringLiteral("closebtn"))->isEnabled()) {
            return false;
        }
        texts << tips(w);
        barAtEnd = w.control<QProgressBar>(QStringLiteral("progress"))->value();
        w.control<QAbstractButton>(QStringLiteral("closebtn"))->click();
        return true;
    });
    menu("option_item_firmware_upgrade");
    settle();
    settle();

    EXPECT_EQ(texts, QStringList{QStringLiteral("Update succeeded.")});
    EXPECT_EQ(barAtEnd, 100);
    // The window asks for a file once, with a filter naming both image files and then all files.
    ASSERT_EQ(asked->filters.size(), 1);
    EXPECT_EQ(
        asked->filters[0].toStdString(),
        "NX-1280_MCU_UPG.bin,NX-1280_FLASH_UPG.bin(NX-1280_MCU_UPG.bin NX-1280_FLASH_UPG.bin);;All Files(*)");
    const auto u = deviceUpgrade();
    EXPECT_TRUE(u.lastGood);
    auto expected = test::imageData(2000);
    // The device keeps more bytes than the 2000 written, so the expected data is padded with zeros
    // to that length.
    expected.resize(u.lastImage.size(), 0);
    EXPECT_EQ(u.lastImage, expected);
    // After the update the controller connects again and reads the device, which reports the
    // image's version.
    EXPECT_TRUE(connected());
    EXPECT_EQ(wnd->controller()->profile().fwSlaveVer, 36);
    const int handshakesAfter = handshakes();
    EXPECT_GT(handshakesAfter, handshakesBefore);
    EXPECT_FALSE(wnd->controller()->link().Upgrading());
}

// With flash first the DSP start request (type 2) comes before the MCU one (type 3), and that case
// also asks for a factory reset; the other case runs MCU first without one.
TEST_F(UpdateWindowTest, ForcedUpdateRunsTheStagesInTheRecordsOrderAcrossTheRestarts) {
    struct Case {
        bool flashFirst;
        bool factoryReset;
        std::vector<std::uint8_t> startOrder; // packet types of the start requests: 3 MCU, 2 DSP
    };
    const Case cases[] = {{true, true, {2, 3}}, {false, false, {3, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashFirst ? "flash first" : "MCU first");
        // A fresh window, bus and device for each case; the box watcher stays.
        wnd.reset();
        scope.reset();
        clock = std::make_shared<device::ManualClock>();
        bus = std::make_shared<sim::VirtualBus>();
        boxes.clear();
        // The device runs 1.30, older than the record's 1.35; the carried MCU image brings 1.35.
        start(hidRecord(c.flashFirst), 1, 30);
        writeImage({ImageKind::Mcu, 640, 96, 1, 35}, u"NX-1280_MCU_UPG.bin");
        writeImage({ImageKind::Flash, 1000, 96, 0, 0, 7}, u"NX-1280_FLASH_UPG.bin");
        // confirmBoxes stays on only while the window opens and settles.
        EqualizerManager::setCarriedFirmwareFolder(dir.path().string());
        confirmBoxes = true;

        QStringList finalTips;
        bool clicked = false;
        // On the first tick the window must already show the carried MCU file; the reset box is
        // ticked only in the factory case before the update starts.
        whileOpen<CForceUpdateWnd>([&](CForceUpdateWnd& w) {
            if (!clicked) {
                EXPECT_EQ(kit::shownText(w.control(QStringLiteral("mcu_file"))).toStdString(),
                          dir.file("NX-1280_MCU_UPG.bin"));
                if (c.factoryReset) {
                    w.control<QAbstractButton>(QStringLiteral("check_box_facotry"))->setChecked(true);
                }
                w.control<QAbstractButton>(QStringLiteral("update_btn"))->click();
                clicked = true;
                return false;
            }
            if (w.stage() == CForceUpdateWnd::kFactory) {
                clock->advance(100); // the reset waits a second on the link's clock before it is sent
            }
            // The step machine waits until the window is idle again and asks for the device to be
            // read anew; both bars must then be full.
            if (w.stage() != CForceUpdateWnd::kIdle || !w.needsReread()) {
                return false;
            }

            finalTips << tips(w);
            EXPECT_EQ(w.control<QProgressBar>(QStringLiteral("mcu_progress"))->value(), 100);
            EXPECT_EQ(w.control<QProgressBar>(QStringLiteral("flash_progress"))->value(), 100);
            w.control<QAbstractButton>(QStringLiteral("closebtn"))->click();
            return true;
        });
        open();
        settle();
        settle();
        confirmBoxes = false;

        EXPECT_EQ(finalTips, QStringList{QStringLiteral("Update finished.")});
        // Only the start requests are picked from everything received, type 3 with sub-command 2
        // and type 2 with sub-command 3, in the order sent.
        std::vector<std::uint8_t> starts;
        for (const auto& p : dev->received()) {
            if ((p.type == 3 && p.subcmd == 0x02) || (p.type == 2 && p.subcmd == 0x03)) {
                starts.push_back(p.type);
            }
        }
        EXPECT_EQ(starts, c.startOrder);
        if (!c.factoryReset) { // a factory reset forgets the upgrades too
            const auto u = deviceUpgrade();
            EXPECT_EQ(u.finished, 2);
            EXPECT_TRUE(u.lastGood);
        }
        // The device counts factory resets: exactly one when the box was ticked, none otherwise.
        int resets = 0;
        dev->withState([&](sim::DeviceState& s) { resets = s.mcu.factoryDefaults; });
        EXPECT_EQ(resets, c.factoryReset ? 1 : 0);
        // Read again afterwards: connected, at the carried version, and not asked again.
        EXPECT_TRUE(connected());
        EXPECT_EQ(wnd->controller()->profile().fwSlaveVer, 35);
        // Across the whole case only one older-version box appears: the reread after the update
        // finds 35 and does not ask again.
        EXPECT_EQ(boxes.filter(QStringLiteral("is older than")).size(), 1) << boxes.join(u'|').toStdString();
    }
}

// No carried folder is set here, so the forced window opens with no images: its tips say so, its
// update button offers the manual update, and the device finishes no upgrade.
TEST_F(UpdateWindowTest, ABuildWithoutCarriedFirmwareSaysSoAndOffersTheManualUpdate) {
    start(hidRecord(false), 1, 30);
    confirmBoxes = true;
    QString shownTips;
    QString button;
    whileOpen<CForceUpdateWnd>([&](CForceUpdateWnd& w) {
        shownTips = tips(w);
        button = kit::shownText(w.control(QStringLiteral("update_btn")));
        w.control<QAbstractButton>(QStringLiteral("closebtn"))->click();
        return true;
    });
    open();
    settle();
    confirmBoxes = false;
    EXPECT_TRUE(shownTips.startsWith(QStringLiteral("This build of the program carries no firmware")))
        << shownTips.toStdString();
    EXPECT_EQ(button, QStringLiteral("Manual update..."));
    EXPECT_EQ(deviceUpgrade().finished, 0);
}

// The unchanged built-in record takes the vendor-tool path; update is clicked once when enabled, a
// dash in shownTips marking the click, and the tips are read once close is enabled again.
TEST_F(UpdateWindowTest, TheVendorToolPathSaysWhatIsMissingAndSendsNothing) {
    start(test::builtInRecord());
    open();
    settle();
    const auto before = dev->received().size();
    QString shownTips;
    whileOpen<CUpdateFwWnd>([&](CUpdateFwWnd& w) {
        if (w.control(QStringLiteral("update_btn"))->isEnabled() && shownTips.isEmpty()) {
            w.control<QAbstractButton>(QStringLiteral("update_btn"))->click();
            shownTips = QStringLiteral("-");
            return false;
        }
        if (!w.control(QStringLiteral("closebtn"))->isEnabled()) {
            return false;
        }
        shownTips = tips(w);
        w.control<QAbstractButton>(QStringLiteral("closebtn"))->click();
        return true;
    });
    menu("option_item_firmware_upgrade");
    settle();
    // With no download tool configured, nothing runs and the window says why.
    EXPECT_TRUE(shownTips.startsWith(QStringLiteral("The update failed.\nno download tool is configured")))
        << shownTips.toStdString();
    EXPECT_EQ(dev->received().size(), before);
    // Nothing was sent, so the page goes on sending edits.
    EXPECT_TRUE(wnd->controller()->link().CmdCtrlEnabled());
}

} // namespace
} // namespace nevrix
