// Connecting to an amplifier and reading its whole state, against the virtual device at USB speed
// (1 ms per report). The read is a chain of request and reply, so its floor is the number of
// exchanges times that delay; "ratio" says how close the link comes to it. "ui_stall_ms" is the
// longest the window's thread went without running its event loop while the read ran.

#include "controller/Connection.h"
#include "controller/StateSink.h"
#include "kit/LanguageTable.h"
#include "kit/Skin.h"
#include "sim/VirtualBus.h"
#include "ui/BuiltInSkin.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "UsbSpeed.h"

#include <cstdlib>
#include <memory>

namespace {

using namespace nevrix;

using bench::kDelayMs;

void BM_ConnectAndReadAll(benchmark::State& state) {
    auto clock = std::make_shared<device::SteadyClock>();
    auto dev = std::make_shared<sim::VirtualDevice>(clock, kDelayMs);
    SyncResult last;
    double seconds = 0;
    int reports = 0;
    for (auto _ : state) {
        auto mirror = std::make_unique<DeviceMirror>();
        StateSink sink(*mirror);
        device::DspDevice link(dev, clock);
        link.SetNotifyWindow(&sink);
        link.OpenHIDDevice("");
        const int reportsBefore = dev->reportsRead();
        QElapsedTimer t;
        t.start();
        last = SyncCurrentScene(link, nullptr, {});
        reports = dev->reportsRead() - reportsBefore;
        seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        link.SetNotifyWindow(nullptr);
        if (!last.read.completed) {
            state.SkipWithError("the read did not complete");
            break;
        }
    }
    // The handshake is one more exchange than the read itself.
    const double exchanges = last.read.exchanges + 1;
    bench::reportChain(state, exchanges, seconds);
    // Input reports read: more than the exchanges when replies span several reports.
    state.counters["reports"] = reports;
}
BENCHMARK(BM_ConnectAndReadAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WindowConnectStall(benchmark::State& state) {
    QString error;
    if (!kit::prepareSkin(builtInSkinData(), builtInSkinPassword(), &error)) {
        state.SkipWithError("no skin");
        return;
    }
    for (auto _ : state) {
        auto clock = std::make_shared<device::SteadyClock>();
        auto bus = std::make_shared<sim::VirtualBus>();
        bus->add(std::make_shared<sim::VirtualDevice>(clock, kDelayMs));
        CMainWnd::setDeviceLinkSetup({bus, clock, bus});
        CMainWnd wnd;
        if (!wnd.create(&error, QStringLiteral("en"))) {
            state.SkipWithError("no window");
            break;
        }
        wnd.show();
        qint64 longest = 0;
        QElapsedTimer total;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        // A box (a failed connection) would hold the loop; the figures are what matter here.
        QTimer boxCloser;
        QObject::connect(&boxCloser, &QTimer::timeout, [] { CMsgWnd::CloseAll(); });
        boxCloser.start(20);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTick.restart()); });
        total.start();
        sinceTick.start();
        ticker.start();
        while ((wnd.controller()->busy() || total.elapsed() < 50) && total.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ticker.stop();
        state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
        state.counters["ui_stall_ms"] = static_cast<double>(longest);
        state.counters["connected"] =
            wnd.controller()->connectionState() == EqualizerManager::ConnState::Connected ? 1 : 0;
        wnd.close();
    }
    CMainWnd::setDeviceLinkSetup({});
    kit::LanguageTable::instance().clear();
    kit::releaseSkin();
}
BENCHMARK(BM_WindowConnectStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A private runtime folder: the single-instance lock of a running Nevrix must not refuse us.
    static char runtime[] = "/tmp/nevrix-bench-XXXXXX";
    if (mkdtemp(runtime) != nullptr) {
        setenv("XDG_RUNTIME_DIR", runtime, 1);
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
