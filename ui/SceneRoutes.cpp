// The scene menu's device entries: the scene manager in its three modes.

#include "ui/CMainWnd.h"
#include "ui/CSceneWnd.h"

namespace nevrix {

// Opens the scene manager in load mode; without a controller nothing happens.
void openSceneManager(CMainWnd& wnd) {
    if (EqualizerManager* controller = wnd.controller()) {
        CSceneWnd::Run(&wnd, *controller, CSceneWnd::Mode::Load);
    }
}

void addSceneRoutes(CMainWnd& wnd) {
    // Each of the three menu entries runs the same manager in its own mode, which the route
    // captures by value.
    const std::pair<const char*, CSceneWnd::Mode> items[] = {
        {"scene_item_load_scene", CSceneWnd::Mode::Load},
        {"scene_item_saveas_scene", CSceneWnd::Mode::Save},
        {"scene_item_delete_scene", CSceneWnd::Mode::Delete},
    };
    auto& menu = wnd.router().table(QStringLiteral("menu"));
    for (const auto& [item, mode] : items) {
        menu.on(QStringLiteral("menuclick"), QString::fromUtf8(item), [&wnd, mode](const kit::Notification&) {
            if (EqualizerManager* controller = wnd.controller()) {
                CSceneWnd::Run(&wnd, *controller, mode);
            }
        });
    }
}

} // namespace nevrix
