// nevrix-cli sheet: the tuning sheet of a profile file as a PDF.

#include "cli/CliCommand.h"
#include "cli/ProfileInput.h"

#include "app/ModelCfg.h"
#include "model/ProfileFile.h"
#include "sheet/TuningSheet.h"

#include <QDate>
#include <QFile>
#include <QGuiApplication>

#include <cstring>
#include <memory>
#include <vector>

namespace nevrix::cli {

namespace {

constexpr const char* kUsage = "usage: nevrix-cli sheet FILE -o OUT.pdf\n";

// Fonts and the PDF writer need a GUI application; the command line has no screen, so it runs on
// the offscreen platform unless the user chose one. Made once and kept to the end of the process.
void ensureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "nevrix-cli";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

} // namespace

int runSheet(CliContext& ctx, Args args) {
    std::string path;
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            out = args[++i];
        } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
            path = args[i];
        } else {
            std::fputs(kUsage, ctx.err);
            return 2;
        }
    }
    if (path.empty() || out.empty()) {
        std::fputs(kUsage, ctx.err);
        return 2;
    }
    const auto profile = readLiveSetting(ctx, path);
    if (!profile) {
        return 1;
    }
    ensureGuiApplication();
    SheetHeader header;
    header.device = QStringLiteral("file %1").arg(QFile::decodeName(path.c_str()));
    header.model = QString::fromUtf8(
        currentModel().mModelName,
        static_cast<qsizetype>(strnlen(currentModel().mModelName, sizeof currentModel().mModelName)));
    header.date = QDate::currentDate().toString(Qt::ISODate);
    QString error;
    if (!writeTuningSheet(*profile, header, QFile::decodeName(out.c_str()), &error)) {
        std::fprintf(ctx.err, "nevrix-cli sheet: %s: %s\n", out.c_str(), error.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(ctx.out, "%s: tuning sheet of %d channels on %d pages\n", out.c_str(),
                 profile->outChannelCount, tuningSheetPages(profile->outChannelCount));
    return 0;
}

} // namespace nevrix::cli
