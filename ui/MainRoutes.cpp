// The main window's own routes: the title bar, the menus it opens and the language choice.
// Every feature of the controller adds its routes to the router in a file of its own, in the
// tables named here so that the order of the rows stays that of the window: "click" rows in
// "main", the rows tried independently of them in "after", menu choices in "menu".

#include "ui/CMainWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "kit/LanguageTable.h"

namespace nevrix {

namespace {

using kit::Notification;

// The lambdas hold the window by reference, so these rows must not fire after the window is gone.
void addTitleBarRoutes(CMainWnd& wnd) {
    wnd.router()
        .table(QStringLiteral("main"))
        .on(QStringLiteral("click"), QStringLiteral("minbtn"),
            [&wnd](const Notification&) { wnd.showMinimized(); })
        .on(QStringLiteral("click"), QStringLiteral("closebtn"), [&wnd](const Notification&) { wnd.close(); })
        .onPrefix(QStringLiteral("click"), QStringLiteral("ch_output_btn_"), [&wnd](const Notification& n) {
            // The channel is stored before openMenu runs, so it is already in place when the menu
            // opens.
            wnd.setMenuChannel(n.index);
            wnd.openMenu(QStringLiteral("xml/output_menu.xml"), n.sender);
        });
    // One "click" row for each windowMenus entry, in the table that entry names: btn_advance and
    // btn_source go to "after", the other three to "main".
    for (const auto& menu : windowMenus()) {
        // Copied into the lambda by value, because the row outlives this loop and its temporaries.
        const QString path = QString::fromUtf8(menu.skinPath);
        wnd.router()
            .table(QString::fromUtf8(menu.table))
            .on(QStringLiteral("click"), QString::fromUtf8(menu.button),
                [&wnd, path](const Notification& n) { wnd.openMenu(path, n.sender); });
    }
}

void addGroupMenuRoutes(CMainWnd& wnd) {
    // Models without the link/select-channel button get neither group-menu route, whatever the
    // other flags say.
    if (!currentModel().mHAS_LINK_SEL_CH_BUTTON) {
        return;
    }
    auto& table = wnd.router().table(QStringLiteral("main"));
    if (currentModel().mHAS_LINK_GROUP) {
        table.onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_synchronize_"),
                       [&wnd](const Notification& n) {
                           wnd.setMenuChannel(n.index);
                           wnd.openMenu(QStringLiteral("xml/link_group_menu.xml"), n.sender);
                       });
    }
    // This depends on ChannelLogic and not on mHAS_LINK_GROUP, so it can be added without the
    // link-group route, but only past the button check above.
    if (ChannelLogic::HasDelayLinkGroups()) {
        table.onPrefix(QStringLiteral("selectchanged"), QStringLiteral("delay_link_"),
                       [&wnd](const Notification& n) {
                           wnd.setMenuChannel(n.index);
                           wnd.openMenu(QStringLiteral("xml/delay_link_group_menu.xml"), n.sender);
                       });
    }
}

void addLanguageRoutes(CMainWnd& wnd) {
    // Plain const char* fields keep the table constexpr. The strings are turned into QString only
    // when a row is added or fires.
    struct Choice {
        const char* item;
        const char* name;
        const char* index;
    };
    // Each row holds three things: the menu item's name, the language name compared with the
    // current one, and the index string passed to ChangeLanguage along with it.
    static constexpr Choice kChoices[] = {{"option_item_language_en", "en", "0"},
                                          {"option_item_language_cn", "cn_zh", "1"},
                                          {"option_item_language_ru", "ru", "2"},
                                          {"option_item_language_de", "de", "3"}};
    auto& table = wnd.router().table(QStringLiteral("menu"));
    // The single language item toggles between two languages. From cn_zh it goes to en with "0";
    // from any other language, ru or de included, it goes to cn_zh with "1".
    table.on(QStringLiteral("menuclick"), QStringLiteral("option_item_language"),
             [&wnd](const Notification&) {
                 const bool chinese = kit::LanguageTable::instance().currentName() == QLatin1String("cn_zh");
                 wnd.ChangeLanguage(chinese ? QStringLiteral("en") : QStringLiteral("cn_zh"),
                                    chinese ? QStringLiteral("0") : QStringLiteral("1"));
             });
    for (const auto& choice : kChoices) {
        // The Choice is copied into each lambda, and its pointers point at string literals, so
        // they stay valid after this function returns.
        table.on(QStringLiteral("menuclick"), QString::fromUtf8(choice.item),
                 [&wnd, choice](const Notification&) {
                     // Choosing the language already shown does nothing, so ChangeLanguage runs
                     // only on a real change.
                     if (kit::LanguageTable::instance().currentName() != QLatin1String(choice.name)) {
                         wnd.ChangeLanguage(QString::fromUtf8(choice.name), QString::fromUtf8(choice.index));
                     }
                 });
    }
}

} // namespace

// The array is static, so the returned span stays valid for the whole run. addTitleBarRoutes turns
// each entry into a click route.
std::span<const WindowMenu> windowMenus() {
    static constexpr WindowMenu kMenus[] = {{"btn_option", "xml/option_menu.xml", "main"},
                                            {"btn_scene", "xml/scene_menu.xml", "main"},
                                            {"btn_advance", "xml/advance_menu.xml", "after"},
                                            {"btn_source", "xml/source_menu.xml", "after"},
                                            {"btn_eq_menu", "xml/eq_menu.xml", "main"}};
    return kMenus;
}

// These are defined in the feature files of their own and are only declared here so that
// addMainWindowRoutes can call them.
void addChannelRoutes(CMainWnd& wnd);
void addRoleRoutes(CMainWnd& wnd);
void addSourceRoutes(CMainWnd& wnd);
void addSceneRoutes(CMainWnd& wnd);
void addAutoCalRoutes(CMainWnd& wnd);
void addParameterRoutes(CMainWnd& wnd);
void addUtilityRoutes(CMainWnd& wnd);
void addSpeakerRoutes(CMainWnd& wnd);

// Each call adds rows to the shared tables. Moving a call moves its rows relative to the others
// within each table.
void addMainWindowRoutes(CMainWnd& wnd) {
    addTitleBarRoutes(wnd);
    addGroupMenuRoutes(wnd);
    addLanguageRoutes(wnd);
    addChannelRoutes(wnd);
    addRoleRoutes(wnd);
    addSourceRoutes(wnd);
    addSceneRoutes(wnd);
    addAutoCalRoutes(wnd);
    addParameterRoutes(wnd);
    addUtilityRoutes(wnd);
    addSpeakerRoutes(wnd);
}

} // namespace nevrix
