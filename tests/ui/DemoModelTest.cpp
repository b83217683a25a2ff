// The window with the demo model records: a virtual device of a demo model makes the window rebuild
// for that model's record, connect and read the device, as a real device of that model would.

#include "TempDir.h"
#include "UiTestEnv.h"
#include "app/ModelRecords.h"
#include "controller/EqualizerManager.h"
#include "sim/VirtualBus.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/NevrixApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace nevrix {
namespace {

class DemoModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", data.path().c_str(), 1); // no records of the user's own
        installModelTable(loadModelTable({}));
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        auto empty = std::make_shared<sim::VirtualBus>();
        CMainWnd::setDeviceLinkSetup({empty, std::make_shared<device::SteadyClock>(), empty});
        useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)});
    }
    test::TempDir data;
};

TEST_F(DemoModelTest, TheWindowRebuildsForTheModelTheVirtualDeviceReports) {
    for (const int id : {201, 202}) {
        const int index = findModel(id);
        ASSERT_GE(index, 0) << id;
        const int outputs = modelTable()[static_cast<std::size_t>(index)].mOUT_CHANNEL_NUMBER;
        test::TempDir dir;
        StartOptions options;
        options.simulate = true;
        options.simModel = id;
        options.simState = QString::fromStdString(dir.file("amp.json"));
        QList<int> strips;
        bool connected = false;
        int boxes = 0;
        const int rc = runReloadLoop(options, [&](CMainWnd& w, int pass) {
            strips << static_cast<int>(
                w.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^strip_\\d+$"))).size());
            if (pass == 0) {
                return; // connecting makes the model switch
            }
            QElapsedTimer t;
            t.start();
            while ((w.controller()->busy() || CMsgWnd::OpenCount() > 0) && t.elapsed() < 20000) {
                if (CMsgWnd::OpenCount() > 0) {
                    ++boxes;
                    CMsgWnd::CloseAll();
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            connected = w.controller()->connectionState() == EqualizerManager::ConnState::Connected;
            w.close();
        });
        EXPECT_EQ(rc, 0) << id;
        EXPECT_EQ(strips, QList<int>({12, outputs})) << id;
        EXPECT_TRUE(connected) << id;
        EXPECT_EQ(boxes, 0) << id;
        EXPECT_EQ(gModelIndex.load(), index);
        // The state file remembers the model it was written for.
        EXPECT_NE(test::readFile(dir.file("amp.json")).find("\"modelId\": " + std::to_string(id)),
                  std::string::npos);
        gModelIndex = 0;
    }
}

TEST_F(DemoModelTest, ModelOptionsAreChecked) {
    struct Case {
        QStringList args;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {{"--simulate", "--sim-model", "201"}, ""},
        {{"--sim-model", "201"}, ""},
        {{"--sim-delay", "5"}, "apply to the virtual device"},
        {{"--simulate", "--sim-model", "256"}, "256 is not a model id"},
        {{"--simulate", "--sim-model"}, "needs a value"},
        {{"--models", "a", "--models", "b"}, ""},
    };
    for (const Case& c : cases) {
        StartOptions options;
        QString error;
        const bool ok = parseStartOptions(c.args, options, &error);
        EXPECT_EQ(ok, *c.error == '\0') << c.args.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    }
    StartOptions options;
    QString error;
    // A model for the virtual device asks for the virtual device.
    ASSERT_TRUE(parseStartOptions({"--sim-model", "201"}, options, &error));
    EXPECT_TRUE(options.simulate);
    options = {};
    ASSERT_TRUE(parseStartOptions({"--models", "a", "--models", "b", "--simulate", "--sim-model", "77"},
                                  options, &error));
    EXPECT_EQ(options.modelDirs, QStringList({"a", "b"}));
    // A model id no record has is refused before any window is built.
    EXPECT_EQ(installModelRecords(options), 2);
}

} // namespace
} // namespace nevrix
