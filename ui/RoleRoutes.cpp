// The routes of speaker roles and bridges: the output menu of a channel and the bridge switches.

#include "ui/CMainWnd.h"

#include "app/ModelCfg.h"
#include "controller/SpeakerRoles.h"

#include <QAbstractButton>

namespace nevrix {

namespace {

using kit::Notification;

bool checked(const Notification& n) {
    auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
    return b != nullptr && b->isChecked();
}

// The roles in use are ticked, whoever holds them; a role whose bands another channel of its
// position already covers cannot be chosen.
void markOutputMenu(CMainWnd& wnd, int ch) {
    kit::PopupMenu* menu = wnd.currentMenu();
    EqualizerManager* ctl = wnd.controller();
    if (menu == nullptr || ctl == nullptr) {
        return;
    }
    const Profile& p = ctl->profile();
    for (int t = 1; t <= kMaxOutputType; ++t) {
        const QString key = QString::fromUtf8(outputTypeMenuKey(t));
        if (menu->item(key) == nullptr) {
            continue;
        }
        menu->setItemChecked(key, p.hasOutputType(t));
        menu->setItemEnabled(key, IsOutputTypeSelectable(p, t, ch));
    }
}

} // namespace

void addRoleRoutes(CMainWnd& wnd) {
    wnd.router()
        .table(QStringLiteral("after"))
        .onPrefix(QStringLiteral("click"), QStringLiteral("ch_output_btn_"),
                  [&wnd](const Notification& n) { markOutputMenu(wnd, n.index); });
    for (const char* prefix : {"ch_bridge_", "bridge_checkbox_"}) {
        wnd.router()
            .table(QStringLiteral("main"))
            .onPrefix(QStringLiteral("click"), QString::fromUtf8(prefix), [&wnd](const Notification& n) {
                if (wnd.controller() != nullptr && n.index >= 0) {
                    wnd.controller()->SetBridge(n.index, checked(n), true, true);
                }
            });
    }
    auto& menu = wnd.router().table(QStringLiteral("menu"));
    for (const char* prefix : {"output_menu", "output_item"}) {
        menu.onPrefix(QStringLiteral("menuclick"), QString::fromUtf8(prefix), [&wnd](const Notification& n) {
            if (wnd.controller() != nullptr) {
                wnd.controller()->roles().ChooseOutputType(wnd.menuChannel(), n.name.toStdString());
            }
        });
    }
}

} // namespace nevrix
