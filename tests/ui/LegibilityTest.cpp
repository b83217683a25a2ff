// The main page can be read as it is: every text fits its control in both languages, with long
// values in every delay unit and on the widest model, and secondary text stands out from its
// background.

#include "ControllerFixture.h"
#include "UiTestEnv.h"
#include "app/ModelCfg.h"
#include "app/ModelRecords.h"
#include "kit/Resources.h"
#include "kit/UserInput.h"
#include "sim/DemoDevice.h"
#include "ui/CMsgWnd.h"
#include "ui/ToolWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace nevrix {
namespace {

class LegibilityTest : public test::ControllerTest {
protected:
    void connect(std::shared_ptr<sim::VirtualDevice> device = nullptr) {
        if (device) {
            bus->add(device, L"L1");
        } else {
            addDevice(L"L1");
        }
        open();
        // The page as the program shows it: its fonts, and its theme scaled to the screen.
        static const int fonts = kit::loadApplicationFonts();
        (void)fonts;
        ASSERT_TRUE(kit::applySkinTheme(wnd->dpi()));
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    void TearDown() override {
        qApp->setStyleSheet(QString());
        test::ControllerTest::TearDown();
        useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)});
    }

    void connectDemoModel(int id, int outputs) {
        installModelTable(loadModelTable({}));
        const int index = findModel(id);
        ASSERT_GE(index, 0);
        ASSERT_EQ(modelTable()[static_cast<std::size_t>(index)].mOUT_CHANNEL_NUMBER, outputs);
        gModelIndex = index;
        connect(sim::makeDemoDevice(clock, id));
        ASSERT_EQ(currentModel().mOUT_CHANNEL_NUMBER, outputs);
    }

    void expectToolWindowsRead() {
        for (const auto& language : {std::pair{"en", "0"}, std::pair{"cn_zh", "1"}}) {
            SCOPED_TRACE(language.first);
            wnd->ChangeLanguage(QString::fromLatin1(language.first), QString::fromLatin1(language.second));
            settle();
            EXPECT_EQ(faultsOfToolWindows().join(QLatin1Char('\n')).toStdString(), "");
        }
    }

    // What is wrong with each tool window the model has, opened as its route opens it once its
    // first replies are shown: texts that do not fit or do not stand out, and a window wider than
    // the page it opens over. Windows the model does not have (their opener says so in a box) are
    // left out.
    QStringList faultsOfToolWindows() {
        QStringList found;
        for (const ToolWindow& tool : toolWindows()) {
            const QString name = QString::fromLatin1(tool.name);
            int quietTicks = 0;
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                clock->advance(5);
                QWidget* top = QApplication::activeModalWidget();
                if (top == nullptr || qobject_cast<CMsgWnd*>(top) != nullptr) {
                    return;
                }
                quietTicks = ctl().busy() ? 0 : quietTicks + 1;
                if (quietTicks < 5) {
                    return;
                }
                poll.stop();
                for (const QString& fault : test::clippedTexts(*top) + test::lowContrastTexts(*top, 4.5)) {
                    found << name + QStringLiteral(": ") + fault;
                }
                if (top->frameGeometry().width() > wnd->frameGeometry().width()) {
                    found << QStringLiteral("%1: %2 px wide over a page of %3 px")
                                 .arg(name)
                                 .arg(top->frameGeometry().width())
                                 .arg(wnd->frameGeometry().width());
                }
                qobject_cast<QDialog*>(top)->reject();
            });
            poll.start();
            tool.open(*wnd);
            poll.stop();
            settle();
        }
        return found;
    }

    // Every delay at the model's maximum and a reversed phase: the longest values the page shows.
    void showLongestValues() {
        for (auto& channel : ctl().profile().channels) {
            channel.delay = currentModel().mMAX_DELAY_MS;
        }
        ctl().profile().channels[1].phase = true;
        ctl().showProfile(false);
    }

    // The page in both languages and, when `everyUnit`, in every delay unit.
    void expectEveryTextFits(bool everyUnit) {
        auto* unit = wnd->control<QComboBox>(QStringLiteral("comb_ch_unit"));
        ASSERT_NE(unit, nullptr);
        for (const auto& language : {std::pair{"en", "0"}, std::pair{"cn_zh", "1"}}) {
            wnd->ChangeLanguage(QString::fromLatin1(language.first), QString::fromLatin1(language.second));
            for (int u = 0; u < (everyUnit ? unit->count() : 1); ++u) {
                SCOPED_TRACE(std::string(language.first) + ", unit " + unit->itemText(u).toStdString());
                ASSERT_TRUE(kit::input::chooseComboItem(unit, u));
                settle();
                EXPECT_EQ(test::clippedTexts(*wnd).join(QLatin1Char('\n')).toStdString(), "");
            }
        }
    }
};

TEST_F(LegibilityTest, EveryTextOfTheConnectedPageFitsInBothLanguages) {
    connect();
    showLongestValues();
    expectEveryTextFits(true);
}

// Sixteen outputs: the page widens by the strips beyond twelve, and the speakers take four columns;
// the tool windows that show a column per output fit over it. On a laptop's screen the strips
// scroll within the page.
TEST_F(LegibilityTest, EveryTextFitsOnTheModelWithTheMostOutputs) {
    connectDemoModel(201, 16);
    EXPECT_LE(wnd->frameGeometry().width(), QGuiApplication::primaryScreen()->size().width());
    showLongestValues();
    expectEveryTextFits(false);
    // Tab brings the last strip into view where the strips scroll.
    QWidget* last = wnd->control(QStringLiteral("edit_ch_delay_15"));
    ASSERT_NE(last, nullptr);
    wnd->control(QStringLiteral("edit_ch_delay_0"))->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 200 && wnd->focusWidget() != last; ++i) {
        QTest::keyClick(wnd->focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(wnd->focusWidget(), last);
    settle();
    EXPECT_EQ(last->visibleRegion().boundingRect(), last->rect());
    // Sixteen columns of compressors and of the mixer.
    expectToolWindowsRead();
}

// Connected and offline, where the connect button and the title say so in their own colours.
TEST_F(LegibilityTest, EveryTextStandsOutFromItsBackgroundInBothLanguages) {
    connect();
    for (const bool offline : {false, true}) {
        if (offline) {
            ctl().Disconnect();
            settle();
        }
        for (const auto& language : {std::pair{"en", "0"}, std::pair{"cn_zh", "1"}}) {
            SCOPED_TRACE(std::string(language.first) + (offline ? ", offline" : ", connected"));
            wnd->ChangeLanguage(QString::fromLatin1(language.first), QString::fromLatin1(language.second));
            settle();
            EXPECT_EQ(test::lowContrastTexts(*wnd, 4.5).join(QLatin1Char('\n')).toStdString(), "");
        }
    }
}

// The tool windows of the built-in record, and of the demo record that has every window.
TEST_F(LegibilityTest, EveryToolWindowReadsAndFitsOverThePage) {
    connect();
    expectToolWindowsRead();
}

TEST_F(LegibilityTest, EveryToolWindowOfTheDemoRecordReadsAndFits) {
    connectDemoModel(202, 8);
    expectToolWindowsRead();
}

} // namespace
} // namespace nevrix
