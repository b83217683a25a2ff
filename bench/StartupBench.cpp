// Start-up of the window program, as a user sees it: from the process's start to the main
// window's first frame, with the steps between (Qt's application object, the model records, the
// skin archive, fonts, the window built from its layouts). Each run starts `nevrix --simulate
// --startup-time` offscreen in a private runtime folder and reads what it prints.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

void BM_StartupToFirstFrame(benchmark::State& state) {
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    std::map<std::string, double> steps;
    int runs = 0;
    for (auto _ : state) {
        QProcess nevrix;
        nevrix.setProcessEnvironment(env);
        nevrix.start(QStringLiteral(NEVRIX_PROGRAM),
                     {QStringLiteral("--simulate"), QStringLiteral("--startup-time")});
        if (!nevrix.waitForFinished(30000) || nevrix.exitCode() != 0) {
            state.SkipWithError("nevrix --startup-time did not end cleanly");
            break;
        }
        const QString out = QString::fromUtf8(nevrix.readAllStandardOutput());
        static const QRegularExpression kStep(QStringLiteral("([a-z]+) ([0-9.]+)"));
        const QString line = out.section(QStringLiteral("startup:"), 1).section(QLatin1Char('('), 0, 0);
        auto it = kStep.globalMatch(line);
        double painted = -1;
        while (it.hasNext()) {
            const auto m = it.next();
            const double ms = m.captured(2).toDouble();
            steps[m.captured(1).toStdString()] += ms;
            if (m.captured(1) == QLatin1String("painted")) {
                painted = ms;
            }
        }
        if (painted < 0) {
            state.SkipWithError("no first frame reported");
            break;
        }
        state.SetIterationTime(painted / 1000.0);
        ++runs;
    }
    for (const auto& [step, total] : steps) {
        state.counters[step + "_ms"] = runs > 0 ? total / runs : 0.0;
    }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
