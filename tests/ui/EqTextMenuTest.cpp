// The EQ menu's text entries end to end: the file dialog answered by the test, the channel's page,
// the device after a reconnect, and the report the user is shown.

#include "ControllerFixture.h"
#include "TempDir.h"
#include "controller/EqText.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"

#include <QAction>

#include <deque>
#include <fstream>
#include <sstream>

namespace nevrix {
namespace {

// Stands in for the file dialog: each call records the options it was asked with, then hands back
// the next queued answer, or an empty path once the queue is empty.
class ListChooser final : public kit::FileChooser {
public:
    // The options are recorded before the queue is checked, so a dialog answered with an empty
    // path still counts in `asked`.
    QString choose(QWidget*, const kit::FileDialogOptions& options) override {
        asked.push_back(options);
        if (answers.empty()) {
            return {};
        }
        // Answers are taken in the order they were pushed, one per dialog.
        QString path = answers.front();
        answers.pop_front();
        return path;
    }
    std::deque<QString> answers;
    std::vector<kit::FileDialogOptions> asked;
};

class EqTextMenuTest : public test::ControllerTest {
protected:
    // The chooser replaces the window's own dialog before settle(), so no dialog shown later can
    // reach the real one.
    void openWindow() {
        open();
        auto owned = std::make_unique<ListChooser>();
        // Non-owning pointer: the window owns the chooser after the move, so `chooser` is only
        // valid while `wnd` lives.
        chooser = owned.get();
        wnd->setFileChooser(std::move(owned));
        settle();
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // Queues the answer first, so that it is waiting when the menu item's handler asks for a path;
    // an empty answer is how a test cancels the dialog.
    void choose(const char* item, const std::string& answer) {
        chooser->answers.push_back(QString::fromStdString(answer));
        auto* button = wnd->control<QAbstractButton>(QStringLiteral("btn_eq_menu"));
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_NE(wnd->currentMenu(), nullptr);
        QAction* action = wnd->currentMenu()->item(QString::fromUtf8(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
        // The test reads boxes, the page and the profile only after both drain() and settle() have
        // returned.
        drain();
        settle();
    }
    // Wipes the controller's profile before connecting again, so any value read afterwards can
    // only have come back from the device.
    void reconnect() {
        ctl().Disconnect();
        settle();
        const auto fresh = std::make_unique<Profile>();
        ctl().profile() = *fresh;
        ctl().Connect(true);
        settle();
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }

    test::TempDir dir;
    ListChooser* chooser = nullptr;
};

// Binary mode keeps the line endings exactly as written in the test.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads back as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The preamp and two peaking filters are accepted; the 14 dB gain is reported as changed to 12 dB,
// the NO filter is reported as dropped, and the LP line goes to the channel's crossover rather
// than to a band.
TEST_F(EqTextMenuTest, ImportReachesPageAndDeviceAndTellsWhatItChanged) {
    addDevice(L"A1");
    openWindow();
    const std::string file = dir.file("room.txt");
    writeText(file, "Preamp: -3.5 dB\n"
                    "Filter 1: ON PK Fc 120 Hz Gain -6.0 dB Q 2.00\n"
                    "Filter 2: ON PK Fc 2500 Hz Gain 14 dB BW Oct 1\n"
                    "Filter 3: ON NO Fc 300 Hz\n"
                    "Filter 4: ON LP Fc 90 Hz\n");
    boxes.clear();
    choose("eq_item_import_text", file);
    // Exactly one box is allowed; on failure, every box is printed joined with '|'.
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
    const QString report = boxes.front();
    EXPECT_TRUE(report.startsWith(QStringLiteral("2 of 31 bands were set from the EQ text.")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("line 3: changed: band gain 14 dB -> 12 dB")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("line 4: dropped: filter type NO"))) << report.toStdString();

    // The page shows the imported channel.
    EXPECT_EQ(shown("eq_freq_0"), QStringLiteral("120"));
    EXPECT_EQ(shown("eq_freq_1"), QStringLiteral("2500"));
    // "BW Oct 1" is shown as a Q value: a one-octave bandwidth gives Q = √2 / (2¹ − 1) ≈ 1.414.
    EXPECT_EQ(shown("eq_q_1"), QStringLiteral("1.414"));
    EXPECT_EQ(shown("lp_freq"), QStringLiteral("90Hz"));
    // The page's channel 0 is captured as EQ text so it can be compared whole after the reconnect.
    const std::string page = exportEqText(ctl().profile(), 0);

    // A later session reads the same channel back from the device.
    reconnect();
    EXPECT_EQ(exportEqText(ctl().profile(), 0), page);
    const ChannelConfig& ch = ctl().profile().channels[0];
    EXPECT_FLOAT_EQ(ch.gain, -3.5f);
    EXPECT_EQ(ch.crossover.lp.fs, 90);
    EXPECT_EQ(ch.crossover.lp.slope, 2);
    EXPECT_EQ(ctl().profile().eqArray[0][1].freq, 2500);
    // The device holds 12 dB, the value the report said the 14 dB gain was changed to, not the 14
    // dB written in the file.
    EXPECT_FLOAT_EQ(ctl().profile().eqArray[0][1].eqGain, 12.0f);
}

TEST_F(EqTextMenuTest, ExportAndTheTuningSheetWriteWhatThePageHoldsAndAnUnreadableFileChangesNothing) {
    addDevice(L"A1");
    openWindow();
    // Both entries are offered and routed; a cancelled dialog writes and says nothing.
    wnd->control<QAbstractButton>(QStringLiteral("btn_eq_menu"))->click();
    ASSERT_NE(wnd->currentMenu(), nullptr);
    // Each entry must be in the menu, and the router must handle its "menuclick".
    for (const char* item : {"eq_item_import_text", "eq_item_export_text", "eq_item_tuning_sheet"}) {
        ASSERT_NE(wnd->currentMenu()->item(QString::fromUtf8(item)), nullptr) << item;
        EXPECT_TRUE(wnd->router().handles(QStringLiteral("menuclick"), QString::fromUtf8(item))) << item;
    }
    // Closed so that choose() can open the menu again with its own click.
    wnd->currentMenu()->close();
    boxes.clear();
    // An empty answer cancels the dialog: exactly one Save dialog was asked for, no box is shown
    // and the folder stays empty.
    choose("eq_item_export_text", "");
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].mode, kit::FileDialogOptions::Mode::Save);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    const std::string out = dir.file("eq.txt");
    choose("eq_item_export_text", out);
    EXPECT_EQ(boxes, QStringList{kit::LanguageTable::instance().resolve(QStringLiteral("${eq_text_saved}"))});
    // The exported file holds the same text as exportEqText of channel 0.
    EXPECT_EQ(readText(out), exportEqText(ctl().profile(), 0));

    // The tuning sheet of the page's channels, from the same menu.
    const std::string pdf = dir.file("tune.pdf");
    boxes.clear();
    choose("eq_item_tuning_sheet", pdf);
    EXPECT_EQ(boxes, QStringList{kit::LanguageTable::instance().resolve(QStringLiteral("${sheet_saved}"))});
    // rfind with position 0 only matches at the start, so this checks that the file begins with
    // the PDF signature "%PDF-".
    EXPECT_EQ(readText(pdf).rfind("%PDF-", 0), 0u);

    // Snapshot taken before importing a file that does not exist, for comparison afterwards.
    const Profile before = ctl().profile();
    boxes.clear();
    choose("eq_item_import_text", dir.file("missing.txt"));
    EXPECT_EQ(boxes,
              QStringList{kit::LanguageTable::instance().resolve(QStringLiteral("${eq_text_read_error}"))});
    // A failed read leaves channel 0 exactly as it was.
    EXPECT_EQ(exportEqText(ctl().profile(), 0), exportEqText(before, 0));
}

} // namespace
} // namespace nevrix
