#include "ui/NevrixApp.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "sim/DemoDevice.h"
#include "sim/VirtualBus.h"
#include "ui/BuiltInSkin.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/kit/LanguageTable.h"
#include "ui/kit/Resources.h"
#include "ui/kit/Skin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace nevrix {

namespace {

bool gSimulate = false;

constexpr char kUsage[] =
    "usage: nevrix [--simulate] [--dump-controls] [--screenshot FILE] [--skin FILE] [--language en|cn_zh]\n"
    "  --simulate         use the built-in virtual device instead of USB\n"
    "  --dump-controls    print every named control of the main window after start-up, then exit\n"
    "  --screenshot FILE  save the main window as PNG after start-up, then exit\n"
    "  --skin FILE        use this skin archive instead of the built-in one\n"
    "  --language NAME    show this language for this run (the stored choice is kept)\n";

void fail(const QString& what) {
    std::fprintf(stderr, "nevrix: %s\n", what.toUtf8().constData());
}

bool loadSkin(const StartOptions& options, QString* error) {
    QByteArray data;
    if (options.skinFile.isEmpty()) {
        data = builtInSkinData();
        if (data.isEmpty()) {
            *error = QStringLiteral("the program carries no skin archive");
            return false;
        }
    } else {
        if (!kit::readSkinFile(options.skinFile, data, error)) {
            return false;
        }
    }
    DebugLog("skin %s\n", toUtf8(currentModel().mSkinZipIDR).c_str());
    return kit::prepareSkin(data, builtInSkinPassword(), error);
}

// Demo screenshots show a settled page: the connection made (or failed), the loading window gone.
void waitForConnection(CMainWnd& wnd) {
    constexpr int kLimitMs = 30000;
    // Nobody is there to answer a box (a failed connection, a firmware note): it must not hold
    // the start-up output forever.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (CMsgWnd::OpenCount() > 0) {
            std::fprintf(stderr, "nevrix: a message box was closed unanswered\n");
            CMsgWnd::CloseAll();
        }
    });
    boxCloser.start(200);
    QElapsedTimer t;
    t.start();
    while (wnd.controller() != nullptr && wnd.controller()->busy() && t.elapsed() < kLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// After start-up, for the support and test options: prints or saves, then closes the window.
bool runStartupOutputs(const StartOptions& options, CMainWnd& wnd) {
    QCoreApplication::processEvents();
    waitForConnection(wnd);
    bool ok = true;
    if (options.dumpControls) {
        wnd.dumpControls(stdout);
        std::fflush(stdout);
    }
    if (!options.screenshot.isEmpty()) {
        if (!wnd.grab().save(options.screenshot, "PNG")) {
            fail(QStringLiteral("cannot write the screenshot %1").arg(options.screenshot));
            ok = false;
        }
    }
    wnd.close();
    return ok;
}

} // namespace

bool parseStartOptions(const QStringList& args, StartOptions& out, QString* error) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            target = args[++i];
            return true;
        };
        if (a == QLatin1String("--simulate")) {
            out.simulate = true;
        } else if (a == QLatin1String("--dump-controls")) {
            out.dumpControls = true;
        } else if (a == QLatin1String("--screenshot")) {
            if (!value(out.screenshot)) {
                return false;
            }
        } else if (a == QLatin1String("--skin")) {
            if (!value(out.skinFile)) {
                return false;
            }
        } else if (a == QLatin1String("--language")) {
            if (!value(out.language)) {
                return false;
            }
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out.help = true;
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    return true;
}

bool simulatorSelected() {
    return gSimulate;
}

int runReloadLoop(const StartOptions& options, const PassHook& afterShow) {
    gSimulate = options.simulate;
    if (options.simulate) {
        // One virtual amplifier with a state worth looking at, answering at USB speed.
        auto clock = std::make_shared<device::SteadyClock>();
        auto bus = std::make_shared<sim::VirtualBus>();
        bus->add(sim::makeDemoDevice(clock));
        CMainWnd::setDeviceLinkSetup({bus, clock, bus});
    }
    bool outputsOk = true;
    for (int pass = 0;; ++pass) {
        DebugLog("loading... modelIndex = %d\n", gModelIndex.load());
        QString error;
        if (!loadSkin(options, &error)) {
            fail(QStringLiteral("cannot load the skin: ") + error);
            return 1;
        }
        if (pass == 0) {
            kit::loadApplicationFonts();
        }
        auto wnd = std::make_unique<CMainWnd>();
        if (!wnd->create(&error, options.language)) {
            fail(QStringLiteral("cannot build the main window: ") + error);
            wnd.reset();
            kit::LanguageTable::instance().clear();
            kit::releaseSkin();
            return 1;
        }
        kit::applySkinTheme(wnd->dpi());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            wnd->move(area.center() - QPoint(wnd->width() / 2, wnd->height() / 2));
        }
        wnd->show();
        CMainWnd* shown = wnd.get();
        if (afterShow) {
            QTimer::singleShot(0, shown, [&afterShow, shown, pass] { afterShow(*shown, pass); });
        }
        if (options.dumpControls || !options.screenshot.isEmpty()) {
            QTimer::singleShot(0, shown, [&options, shown, &outputsOk] {
                outputsOk = runStartupOutputs(options, *shown) && outputsOk;
            });
        }
        QApplication::exec();
        wnd.reset();
        kit::LanguageTable::instance().clear();
        qApp->setStyleSheet(QString());
        kit::releaseSkin();
        if (gReloadPending.exchange(false)) {
            continue;
        }
        DebugLog("Not reloading, quiting...\n");
        return outputsOk ? 0 : 1;
    }
}

int runNevrix(int argc, char** argv) {
    if (const char* problem = modelCapacityProblem(currentModel())) {
        std::fprintf(stderr, "nevrix: the model record cannot be used: %s\n", problem);
        return 1;
    }
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nevrix"));
    QApplication::setQuitOnLastWindowClosed(false);
    StartOptions options;
    QString error;
    if (!parseStartOptions(QApplication::arguments().mid(1), options, &error)) {
        std::fprintf(stderr, "nevrix: %s\n%s", error.toUtf8().constData(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    StartDiagnosticLog();
    const int rc = runReloadLoop(options);
    CloseDebugLog();
    return rc;
}

} // namespace nevrix
