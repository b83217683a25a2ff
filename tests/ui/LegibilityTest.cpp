// The main page can be read as it is: every text fits its control in both languages, with long
// values in every delay unit and on the widest model, and secondary text stands out from its
// background.

#include "ControllerFixture.h"
#include "UiTestEnv.h"
#include "app/ModelCfg.h"
#include "kit/Resources.h"
#include "kit/UserInput.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace nevrix {
namespace {

class LegibilityTest : public test::ControllerTest {
protected:
    void connect() {
        addDevice(L"L1");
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
    }
};

TEST_F(LegibilityTest, EveryTextOfTheConnectedPageFitsInBothLanguages) {
    connect();
    // The longest values: every delay at the model's maximum and a reversed phase.
    for (auto& channel : ctl().profile().channels) {
        channel.delay = currentModel().mMAX_DELAY_MS;
    }
    ctl().profile().channels[1].phase = true;
    ctl().showProfile(false);
    auto* unit = wnd->control<QComboBox>(QStringLiteral("comb_ch_unit"));
    ASSERT_NE(unit, nullptr);
    for (const auto& language : {std::pair{"en", "0"}, std::pair{"cn_zh", "1"}}) {
        wnd->ChangeLanguage(QString::fromLatin1(language.first), QString::fromLatin1(language.second));
        for (int u = 0; u < unit->count(); ++u) {
            SCOPED_TRACE(std::string(language.first) + ", unit " + unit->itemText(u).toStdString());
            ASSERT_TRUE(kit::input::chooseComboItem(unit, u));
            settle();
            EXPECT_EQ(test::clippedTexts(*wnd).join(QLatin1Char('\n')).toStdString(), "");
        }
    }
}

TEST_F(LegibilityTest, EveryTextStandsOutFromItsBackgroundInBothLanguages) {
    connect();
    for (const auto& language : {std::pair{"en", "0"}, std::pair{"cn_zh", "1"}}) {
        SCOPED_TRACE(language.first);
        wnd->ChangeLanguage(QString::fromLatin1(language.first), QString::fromLatin1(language.second));
        settle();
        EXPECT_EQ(test::lowContrastTexts(*wnd, 4.5).join(QLatin1Char('\n')).toStdString(), "");
    }
}

} // namespace
} // namespace nevrix
