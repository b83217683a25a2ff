// The main page's routes of the input sources: the source combo and its menu, the routing options
// of each output, and the "Mixer" button and menu item, which open the mixer of the active source.

#include "ui/CMainWnd.h"
#include "ui/CMixerWnd.h"

#include <QAbstractButton>

namespace nevrix {

namespace {

using kit::Notification;

} // namespace

// Also the opener of `nevrix --open mixer`.
void openMixer(CMainWnd& wnd) {
    if (EqualizerManager* controller = wnd.controller()) {
        CMixerWnd::Run(&wnd, *controller, controller->profile().source);
    }
}

void addSourceRoutes(CMainWnd& wnd) {
    wnd.router()
        .table(QStringLiteral("after"))
        .on(QStringLiteral("itemselect"), QStringLiteral("btn_input_source"),
            [&wnd](const Notification& n) {
                if (wnd.controller() != nullptr) {
                    wnd.controller()->SetInputSource(n.item);
                }
            })
        .onPrefix(QStringLiteral("click"), QStringLiteral("option_ch_in"),
                  [&wnd](const Notification& n) {
                      // "option_ch_in<input from 1>_<output>"
                      const QStringList parts = n.name.mid(12).split(QLatin1Char('_'));
                      auto* option = qobject_cast<QAbstractButton*>(n.sender.data());
                      if (wnd.controller() == nullptr || parts.size() != 2 || option == nullptr) {
                          return;
                      }
                      wnd.controller()->routing().SetInputIn(parts[0].toInt(), parts[1].toInt(),
                                                             option->isChecked());
                  })
        .on(QStringLiteral("click"), QStringLiteral("advance_item_mixer"),
            [&wnd](const Notification&) { openMixer(wnd); });
    auto& menu = wnd.router().table(QStringLiteral("menu"));
    menu.onPrefix(QStringLiteral("menuclick"), QStringLiteral("source_item_"), [&wnd](const Notification& n) {
        if (wnd.controller() != nullptr && n.index >= 0) {
            wnd.controller()->SetInputSource(n.index);
        }
    });
    menu.on(QStringLiteral("menuclick"), QStringLiteral("advance_item_mixer"),
            [&wnd](const Notification&) { openMixer(wnd); });
}

} // namespace nevrix
