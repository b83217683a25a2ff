// The EQ menu's text entries: the shown channel's bands and crossover out to a parametric EQ text
// file, and such a file into the channel (and the channels that follow its edits), sent to the
// device and reported to the user change by change.

#include "controller/EqText.h"
#include "controller/EqualizerManager.h"
#include "controller/FileMenu.h"
#include "controller/ReplyMessages.h"

#include "app/DebugLog.h"
#include "app/FileIo.h"
#include "app/ModelCfg.h"
#include "controller/EqRules.h"
#include "kit/LanguageTable.h"
#include "sheet/TuningSheet.h"

#include <QDate>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nevrix {

namespace {

// Far beyond any EQ text; keeps a wrong choice from reading a disk image into memory.
constexpr std::size_t kMaxEqTextBytes = 1 << 20;
// A report longer than this names the rest by count: the box has to fit on the screen.
constexpr int kShownNotes = 14;

QString resolved(const char* key) {
    return kit::LanguageTable::instance().resolve(QString::fromLatin1(key));
}

} // namespace

QString EqualizerManager::chooseEqTextPath(bool save) {
    kit::FileDialogOptions options;
    options.mode = save ? kit::FileDialogOptions::Mode::Save : kit::FileDialogOptions::Mode::Open;
    options.filter = QStringLiteral("EQ text(*.txt);;All Files(*.*)");
    if (save) {
        options.defaultSuffix = QStringLiteral("txt");
    }
    options.folder = QDir::currentPath();
    return mHost.chooseFile(options);
}

void EqualizerManager::ExportEqText() {
    const int c = profile().currOutChannel;
    const std::string text = exportEqText(profile(), c);
    if (text.empty()) {
        mHost.showTipsBox(QStringLiteral("${eq_text_no_bands}"));
        return;
    }
    const QString path = chooseEqTextPath(true);
    if (path.isEmpty()) {
        return;
    }
    const FileIoResult r = writeFileReplacing(localPath(path), text);
    if (!r) {
        DebugLog("EQ text not written: %s\n", r.detail.c_str());
    }
    mHost.showTipsBox(r ? QStringLiteral("${eq_text_saved}") : QStringLiteral("${profile_create_error}"));
}

void EqualizerManager::ImportEqText() {
    Profile& p = profile();
    const int c = p.currOutChannel;
    if (p.shownBandCount(c) <= 0) {
        mHost.showTipsBox(QStringLiteral("${eq_text_no_bands}"));
        return;
    }
    const QString path = chooseEqTextPath(false);
    if (path.isEmpty()) {
        return;
    }
    std::string text;
    if (const FileIoResult r = readWholeFile(localPath(path), text, kMaxEqTextBytes); !r) {
        DebugLog("EQ text not read: %s\n", r.detail.c_str());
        mHost.showTipsBox(QStringLiteral("${eq_text_read_error}"));
        return;
    }
    // The channels an edit of this one reaches take the same text, as a reset reaches them; the
    // report is the shown channel's.
    ChannelList targets;
    targets.add(c);
    const auto addTarget = [&](int ch) {
        if (ch >= 0 && std::find(targets.begin(), targets.end(), ch) == targets.end()) {
            targets.add(ch);
        }
    };
    addTarget(eqPartnerOf(p, c));
    for (int j : eqLinkMembers(p, c, true)) {
        addTarget(j);
    }
    EqImportResult report;
    for (int ch : targets) {
        const float level = p.channels[ch].gain;
        const Crossover before = p.channels[ch].crossover;
        EqImportResult r = importEqText(text, p, ch);
        if (ch == c) {
            report = std::move(r);
        }
        if (!report.ok) {
            break;
        }
        const EqBand* bands = p.bands(ch);
        for (int b = 0; bands != nullptr && b < p.shownBandCount(ch); ++b) {
            SendEqBand(ch, b, bands[b]);
        }
        const Crossover& x = p.channels[ch].crossover;
        for (const bool low : {false, true}) {
            const PassFilter& a = low ? before.lp : before.hp;
            const PassFilter& b = low ? x.lp : x.hp;
            if (a.fs != b.fs || a.type != b.type || a.slope != b.slope) {
                sendFilter(ch, low);
            }
        }
        if (p.channels[ch].gain != level) {
            const float imported = p.channels[ch].gain;
            p.channels[ch].gain = level;
            // Through the level control, so that the page, the trim sent and a linked level agree.
            channels().SetChVolumeSlider(ch, static_cast<int>(std::lround(imported * 10.0f)), false, true,
                                         true);
        }
    }
    if (!report.ok) {
        mHost.showTipsBox(QString::fromStdString(report.error));
        return;
    }
    showChannelEq(c);
    QString message = formatText(resolved("${eq_text_imported}"),
                                 {QString::number(report.bandsUsed), QString::number(p.shownBandCount(c))});
    int shown = 0;
    for (const EqTextNote& note : report.notes) {
        if (shown++ == kShownNotes) {
            message += QStringLiteral("\n") +
                       formatText(resolved("${eq_text_more_notes}"),
                                  {QString::number(static_cast<int>(report.notes.size()) - kShownNotes)});
            break;
        }
        message += QStringLiteral("\n") + QString::fromStdString(describeNote(note));
    }
    for (const EqTextNote& note : report.notes) {
        DebugLog("EQ text import: %s\n", describeNote(note).c_str());
    }
    mHost.showTipsBox(message);
}

void EqualizerManager::registerEqTextRoutes() {
    auto& menu = mWnd.router().table(QStringLiteral("menu"));
    menu.on(QStringLiteral("menuclick"), QStringLiteral("eq_item_import_text"),
            [this](const kit::Notification&) { ImportEqText(); });
    menu.on(QStringLiteral("menuclick"), QStringLiteral("eq_item_export_text"),
            [this](const kit::Notification&) { ExportEqText(); });
    // The tuning sheet of what the page holds, for the customer and the next visit.
    menu.on(QStringLiteral("menuclick"), QStringLiteral("eq_item_tuning_sheet"),
            [this](const kit::Notification&) {
                kit::FileDialogOptions options;
                options.mode = kit::FileDialogOptions::Mode::Save;
                options.filter = QStringLiteral("PDF(*.pdf);;All Files(*.*)");
                options.defaultSuffix = QStringLiteral("pdf");
                options.folder = QDir::currentPath();
                const QString path = mHost.chooseFile(options);
                if (path.isEmpty()) {
                    return;
                }
                SheetHeader header;
                header.device = QString::fromStdU16String(selDeviceName());
                const auto& cfg = currentModel();
                header.model = QString::fromUtf8(
                    cfg.mModelName, static_cast<qsizetype>(strnlen(cfg.mModelName, sizeof cfg.mModelName)));
                header.date = QDate::currentDate().toString(Qt::ISODate);
                QString error;
                if (!writeTuningSheet(profile(), header, path, &error)) {
                    DebugLog("tuning sheet not written: %s\n", error.toUtf8().constData());
                    mHost.showTipsBox(QStringLiteral("${profile_create_error}"));
                    return;
                }
                mHost.showTipsBox(QStringLiteral("${sheet_saved}"));
            });
}

} // namespace nevrix
