// Nothing on the main window is wired to nothing: every control of the loaded layout and every
// entry of the menus it opens that a user can see and use reaches a route. The walk goes over
// whatever the layouts and menus hold, so a control added later without a route fails here.

#include "ControllerFixture.h"
#include "TempDir.h"
#include "app/ModelRecords.h"
#include "curve/UIEqualizer.h"
#include "kit/CCircleProgressUI.h"
#include "kit/PopupMenu.h"
#include "tests/model/ModelScope.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>

#include <cstdlib>

namespace nevrix::test {
namespace {

// The notifications by which a user can act on a control; empty for controls that only show.
QStringList userNotifications(const QWidget* w) {
    if (qobject_cast<const UIEqualizer*>(w) != nullptr) {
        return {QStringLiteral("equalizer_eq"), QStringLiteral("equalizer_hp"),
                QStringLiteral("equalizer_lp")};
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->isCheckable() ? QStringList{QStringLiteral("click"), QStringLiteral("selectchanged")}
                                : QStringList{QStringLiteral("click")};
    }
    if (qobject_cast<const QComboBox*>(w) != nullptr) {
        return {QStringLiteral("itemselect")};
    }
    if (qobject_cast<const QAbstractSlider*>(w) != nullptr ||
        qobject_cast<const kit::CCircleProgressUI*>(w) != nullptr) {
        return {QStringLiteral("valuechanged"), QStringLiteral("movevaluechanged")};
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w); e != nullptr && !e->isReadOnly()) {
        return {QStringLiteral("return"), QStringLiteral("killfocus")};
    }
    if (qobject_cast<const QAbstractItemView*>(w) != nullptr) {
        return {QStringLiteral("itemclick"), QStringLiteral("itemactivate")};
    }
    return {};
}

class RouteCoverageTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        setenv("XDG_DATA_HOME", data.path().c_str(), 1); // no records of the user's own
    }
    void TearDown() override {
        ControllerTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    // Connects a virtual device of the record, so that what a connection shows (the speakers of the
    // roles in use) is walked too.
    void connectAs(const ModelCfg& cfg) {
        auto dev = addDevice(L"RC");
        const auto id = static_cast<std::uint8_t>(cfg.mFwModelID);
        dev->withState([id](sim::DeviceState& d) { d.becomeModel(id); });
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected) << cfg.mModelName;
    }

    bool routed(const QString& name, const QStringList& types) const {
        return std::any_of(types.begin(), types.end(),
                           [&](const QString& type) { return wnd->router().handles(type, name); });
    }

    // Shown, usable and without a route.
    QStringList unroutedControls() const {
        QStringList out;
        for (const QWidget* w : wnd->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !w->isVisibleTo(wnd.get()) ||
                !w->isEnabled()) {
                continue;
            }
            const QStringList types = userNotifications(w);
            if (!types.isEmpty() && !routed(name, types) && !out.contains(name)) {
                out << name;
            }
        }
        return out;
    }

    void collectMenu(const QMenu& menu, QStringList& out) const {
        for (QAction* action : menu.actions()) {
            if (!action->isVisible() || !action->isEnabled() || action->isSeparator()) {
                continue;
            }
            if (action->menu() != nullptr) {
                collectMenu(*action->menu(), out);
            } else if (!action->objectName().isEmpty() &&
                       !wnd->router().handles(QStringLiteral("menuclick"), action->objectName())) {
                out << action->objectName();
            }
        }
    }

    // Every menu the window opens, configured for the record as the window configures it.
    QStringList unroutedMenuEntries() {
        QStringList paths;
        for (const auto& menu : windowMenus()) {
            paths << QString::fromUtf8(menu.skinPath);
        }
        paths << QStringLiteral("xml/output_menu.xml") << QStringLiteral("xml/link_group_menu.xml")
              << QStringLiteral("xml/delay_link_group_menu.xml");
        QStringList out;
        for (const QString& path : paths) {
            kit::PopupMenu* menu = wnd->openMenu(path, wnd->control(QStringLiteral("btn_option")));
            EXPECT_NE(menu, nullptr) << path.toStdString();
            if (menu != nullptr) {
                collectMenu(*menu, out);
                menu->close();
            }
        }
        return out;
    }

    void expectEverythingRouted(const char* record) {
        const QStringList missing = unroutedControls() + unroutedMenuEntries();
        EXPECT_TRUE(missing.isEmpty())
            << record
            << ": shown and usable but without a route: " << missing.join(QStringLiteral(", ")).toStdString();
    }

    TempDir data;
};

TEST_F(RouteCoverageTest, EveryShownControlAndMenuEntryOfTheBuiltInRecordHasARoute) {
    connectAs(currentModel());
    expectEverythingRouted(currentModel().mModelName);
}

TEST_F(RouteCoverageTest, EveryShownControlAndMenuEntryOfTheDemoRecordsHasARoute) {
    const ModelTableLoad load = loadModelTable({});
    for (const int id : {201, 202}) {
        const auto it = std::find_if(load.records.begin(), load.records.end(),
                                     [id](const ModelRecordEntry& e) { return e.cfg.mFwModelID == id; });
        ASSERT_NE(it, load.records.end()) << id;
        ModelScope scope(it->cfg);
        connectAs(currentModel());
        expectEverythingRouted(currentModel().mModelName);
        wnd.reset();
        bus = std::make_shared<sim::VirtualBus>();
    }
}

// The walk itself sees a control that nothing routes: a button added to the page without a route.
TEST_F(RouteCoverageTest, AButtonWithoutARouteIsNamed) {
    connectAs(currentModel());
    auto* stray = new QPushButton(wnd->control(QStringLiteral("card_master")));
    stray->setObjectName(QStringLiteral("btn_stray"));
    stray->show();
    EXPECT_TRUE(unroutedControls().contains(QStringLiteral("btn_stray")));
}

} // namespace
} // namespace nevrix::test
