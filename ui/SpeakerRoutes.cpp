// The routes of the car picture: a speaker's click, its delay edit and arrows, and the delay
// buttons beside the picture, which step the speaker of the shown channel.

#include "ui/CMainWnd.h"

#include "app/ModelCfg.h"

#include <QLineEdit>

namespace nevrix {

namespace {

using kit::Notification;

// The role of a "prefix%d" speaker control: its user data, else the number after the prefix.
int roleOf(const Notification& n, const QString& prefix) {
    if (n.index >= 0) {
        return n.index;
    }
    bool ok = false;
    const int type = n.name.mid(prefix.size()).toInt(&ok);
    return ok ? type : -1;
}

std::string text(const Notification& n) {
    auto* e = qobject_cast<QLineEdit*>(n.sender.data());
    return e != nullptr ? e->text().toStdString() : std::string();
}

void selectAll(const Notification& n) {
    if (auto* e = qobject_cast<QLineEdit*>(n.sender.data())) {
        e->selectAll();
    }
}

// These models take a speaker's delay when its edit loses the focus, as on Return.
bool commitsOnFocusLoss() {
    const int id = currentModel().mSwModelID;
    return id == 13 || id == 14 || id == 15;
}

} // namespace

void addSpeakerRoutes(CMainWnd& wnd) {
    const QString speaker = QStringLiteral("speaker_");
    const QString delay = QStringLiteral("spk_delay_");
    auto& main = wnd.router().table(QStringLiteral("main"));
    main.onPrefix(QStringLiteral("click"), speaker, [&wnd, speaker](const Notification& n) {
        if (EqualizerManager* c = wnd.controller()) {
            c->SetSpeakerFocus(roleOf(n, speaker));
        }
    });
    main.onPrefix(QStringLiteral("setfocus"), delay, [&wnd, delay](const Notification& n) {
        if (EqualizerManager* c = wnd.controller()) {
            c->OnSpeakerDelayFocus(roleOf(n, delay));
        }
    });
    main.onPrefix(QStringLiteral("return"), delay, [&wnd, delay](const Notification& n) {
        if (EqualizerManager* c = wnd.controller()) {
            c->channels().SetSpeakerDelayEdit(roleOf(n, delay), text(n));
            selectAll(n);
        }
    });
    main.onPrefix(QStringLiteral("killfocus"), delay, [&wnd, delay](const Notification& n) {
        EqualizerManager* c = wnd.controller();
        if (c == nullptr) {
            return;
        }
        const int type = roleOf(n, delay);
        if (commitsOnFocusLoss()) {
            c->channels().SetSpeakerDelayEdit(type, text(n));
            return;
        }
        // Elsewhere a text left without Return is dropped: the edit shows the stored delay again.
        const int ch = c->channels().FirstChannelOfType(type);
        if (ch >= 0) {
            c->RefreshSpeakerView(ch);
        }
    });
    main.onPrefix(
        QStringLiteral("valuechangedup|valuechangeddown"), delay, [&wnd, delay](const Notification& n) {
            if (EqualizerManager* c = wnd.controller()) {
                c->channels().SetSpeakerDelayUp(roleOf(n, delay), n.type.endsWith(QLatin1String("up")));
                selectAll(n);
            }
        });
    for (const bool up : {false, true}) {
        main.on(QStringLiteral("click"),
                up ? QStringLiteral("btn_delay_up") : QStringLiteral("btn_delay_down"),
                [&wnd, up](const Notification&) {
                    EqualizerManager* c = wnd.controller();
                    if (c == nullptr) {
                        return;
                    }
                    const int shown = c->channels().shownChannel();
                    const int type = shown >= 0 && shown < kOutputSlots ? c->profile().outputs[shown] : 0;
                    // A channel without a role has no speaker to step.
                    if (type > 0) {
                        c->channels().SetSpeakerDelayUp(type, up);
                    }
                });
    }
}

} // namespace nevrix
