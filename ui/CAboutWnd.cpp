/*
 * Shows the modal About window built from the XML_ABOUT layout. It fills the version labels from
 * the current model record and the controller's profile, and routes the web button to the system's
 * browser. Run builds the window on the stack, then calls create, which must load the layout
 * before showVersions and the route because both look up controls by name, and then runs it
 * modally. A layout that fails to load is logged and gives -1. The address opened is the web
 * button's shown text, and only an http or https address is opened.
 */
#include "ui/CAboutWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "app/Version.h"
#include "controller/EqualizerManager.h"
#include "kit/KeyText.h"

#include <QDesktopServices>
#include <QUrl>

namespace nevrix {

CAboutWnd::CAboutWnd(QWidget* owner, EqualizerManager& controller) : KitWindow(owner), mCtl(controller) {
    setObjectName(QStringLiteral("AboutWnd"));
    // The window is a frameless, modal tool window over its owner.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

bool CAboutWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_ABOUT"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("AboutWnd"));
    showVersions();
    addModalButtonRoutes();
    router()
        .table(QStringLiteral("about"))
        .on(QStringLiteral("click"), QStringLiteral("web_btn"),
            [this](const kit::Notification&) { openWebAddress(); });
    return true;
}

// Each control is optional, and a name missing from the layout is skipped. prefix gets a trailing
// space only when the model has a show name.
void CAboutWnd::showVersions() {
    const auto& cfg = currentModel();
    const Profile& p = mCtl.profile();
    const QString showName = QString::fromUtf8(cfg.mShowName);
    const QString prefix = showName.isEmpty() ? QString() : showName + QLatin1Char(' ');
    if (QWidget* fw = control(QStringLiteral("fw_version"))) {
        if (p.model == -1) {
            // No device read yet: the model's name alone, when it has one.
            kit::setLiteralText(fw, prefix);
            fw->setVisible(!showName.isEmpty());
        } else {
            // With show name "X1" and firmware 2.5, the text is "X1 ${version} v2.5", and
            // setKeyText fills in the key.
            kit::setKeyText(
                fw, QStringLiteral("%1${version} v%2.%3").arg(prefix).arg(p.fwMainVer).arg(p.fwSlaveVer));
            fw->setVisible(true);
        }
    }
    if (QWidget* soft = control(QStringLiteral("soft_version"))) {
        kit::setKeyText(soft, QStringLiteral("${soft_version} ") + QString::fromLatin1(kProgramVersion));
    }
    if (QWidget* inner = control(QStringLiteral("inner_fw_version"));
        inner != nullptr && cfg.mENABLE_FORCE_UPDATE) {
        kit::setKeyText(inner, QStringLiteral("${inner_fw_version} v%1.%2")
                                   .arg(cfg.mINNER_FW_MAIN_VER)
                                   .arg(cfg.mINNER_FW_SLAVE_VER));
        inner->setVisible(true);
    }
    if (QWidget* title = control(QStringLiteral("company_title"))) {
        kit::setLiteralText(title, QString::fromUtf16(cfg.mProgramTitle));
        // The title shows only when there is no company address and the web button only when there
        // is one, so the two never show together.
        title->setVisible(cfg.mCOMPANY_URL == 0);
    }
    if (QWidget* web = control(QStringLiteral("web_btn"))) {
        web->setVisible(cfg.mCOMPANY_URL != 0);
    }
}

void CAboutWnd::openWebAddress() {
    // This is the same test that hides the button, so a click reaching a hidden button does
    // nothing.
    if (currentModel().mCOMPANY_URL == 0) {
        return;
    }
    // StrictMode makes a malformed address invalid instead of repairing it, and the isValid test
    // below then rejects it.
    const QUrl url(kit::shownText(control(QStringLiteral("web_btn"))).trimmed(), QUrl::StrictMode);
    // The address is the layout's; still, only a web address is handed to the system.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        DebugLog("about: %s is not a web address, not opened\n", url.toString().toUtf8().constData());
        return;
    }
    QDesktopServices::openUrl(url);
}

int CAboutWnd::Run(QWidget* owner, EqualizerManager& controller) {
    CAboutWnd wnd(owner, controller);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("about window: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
