// The main window takes a change of the skin's look as it comes: the page's background becomes the
// colour, and a picture the skin does not hold leaves the background as it was.

#include "kit/SkinChange.h"
#include "UiTestEnv.h"
#include "sim/VirtualBus.h"
#include "ui/CMainWnd.h"

#include <gtest/gtest.h>

namespace nevrix::test {
namespace {

TEST(SkinChangeTest, TheMainWindowsBackgroundFollowsAColourAndKeepsItForAMissingPicture) {
    useBuiltInSkin();
    auto empty = std::make_shared<sim::VirtualBus>();
    CMainWnd::setDeviceLinkSetup({empty, std::make_shared<device::SteadyClock>(), empty});
    CMainWnd wnd;
    QString error;
    ASSERT_TRUE(wnd.create(&error, QStringLiteral("en"))) << error.toStdString();
    QWidget* root = wnd.control(QStringLiteral("root"));
    if (root == nullptr) {
        root = wnd.content();
    }
    ASSERT_NE(root, nullptr);

    kit::broadcastSkinChange({QColor(0x20, 0x40, 0x60), {}});
    ASSERT_NE(wnd.rootBackground(), nullptr);
    EXPECT_EQ(wnd.rootBackground()->colour(), QColor(0x20, 0x40, 0x60));
    EXPECT_TRUE(root->styleSheet().contains(QStringLiteral("#ff204060"))) << root->styleSheet().toStdString();

    kit::broadcastSkinChange({{}, QStringLiteral("no_such_background.png")});
    EXPECT_EQ(wnd.rootBackground()->colour(), QColor(0x20, 0x40, 0x60));
    EXPECT_TRUE(wnd.rootBackground()->image().isEmpty());
}

} // namespace
} // namespace nevrix::test
