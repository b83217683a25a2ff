// The cross-source automatic settings: eleven switches, nine levels and four choices, sent as one
// block after every change. They live in the controller and keep their values between openings.

#include "ui/ParameterWnds.h"

#include "kit/KeyText.h"
#include "ui/CMsgWnd.h"

#include <QAbstractButton>
#include <QComboBox>

#include <algorithm>

namespace nevrix {

namespace {

using kit::Notification;

// The four choices in the order refresh reads mode, front, surround and subwoofer; the position k
// is also the index passed to setCsAutoCombo.
constexpr const char* kCombos[] = {"combo_mode", "combo_front", "combo_surround", "combo_subwoofer"};

} // namespace

CSAutoWnd::CSAutoWnd(QWidget* owner, EqualizerManager& controller)
    : CParameterWnd(owner, controller, "XML_CS_AUTO", "CSAutoWnd") {}

bool CSAutoWnd::build(QString* error) {
    if (!instantiate(QStringLiteral("levels"), QStringLiteral("xml/cs_auto_level.ui"), 0,
                     CsAutoSettings::kLevels, error)) {
        return false;
    }
    for (int k = 0; k < CsAutoSettings::kLevels; ++k) {
        if (QWidget* label = control(QStringLiteral("label_auto_%1").arg(k))) {
            kit::setKeyText(label, QStringLiteral("${pd_auto_level_%1}").arg(k));
        }
    }
    CsAutoSettings& s = mCtl.csAuto();
    // The edit scene is clamped to the byte range before it is stored: -1 becomes 0 and 300
    // becomes 255.
    s.scene = static_cast<std::uint8_t>(std::clamp(profile().editScene, 0, 255));
    bindRows(csAutoRows(s, link()));
    auto& table = router().table(QStringLiteral("csauto"));
    table.onPrefix(QStringLiteral("selectchanged"), QStringLiteral("btn_auto_"),
                   [this](const Notification& n) {
                       auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
                       // mReady stays false until refresh has set every switch and choice, so the
                       // notifications raised while the controls are filled send nothing.
                       if (mReady && b != nullptr) {
                           setCsAutoSwitch(mCtl.csAuto(), link(), n.index, b->isChecked());
                       }
                   });
    for (int k = 0; k < 4; ++k) {
        table.on(QStringLiteral("itemselect"), QString::fromUtf8(kCombos[k]),
                 [this, k](const Notification& n) {
                     if (mReady) {
                         setCsAutoCombo(mCtl.csAuto(), link(), k, n.item);
                     }
                 });
    }
    table.on(QStringLiteral("click"), QStringLiteral("btn_restore_cs_auto"), [this](const Notification&) {
        // Restores only when the confirmation answers 1, then refresh reads the controller again
        // so the controls show the restored values.
        if (CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), QStringLiteral("${restore_cs_auto}")) ==
            1) {
            restoreCsAuto(mCtl.csAuto(), link());
            refresh();
        }
    });
    return true;
}

void CSAutoWnd::refresh() {
    CParameterWnd::refresh();
    const CsAutoSettings& s = mCtl.csAuto();
    for (int k = 0; k < CsAutoSettings::kSwitches; ++k) {
        if (auto* b = control<QAbstractButton>(QStringLiteral("btn_auto_%1").arg(k))) {
            b->setChecked(s.switches[static_cast<std::size_t>(k)] != 0);
        }
    }
    const int fields[] = {s.mode, s.front, s.surround, s.subwoofer};
    for (int k = 0; k < 4; ++k) {
        if (auto* combo = control<QComboBox>(QString::fromUtf8(kCombos[k]))) {
            // A stored value past the end of the list leaves the current choice as it is instead
            // of selecting nothing.
            if (fields[k] < combo->count()) {
                combo->setCurrentIndex(fields[k]);
            }
        }
    }
    mReady = true;
}

} // namespace nevrix
