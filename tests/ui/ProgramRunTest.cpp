// The window program run as a user starts it: --help and --version without any display, a wrong
// language refused, and --script driving the real window offscreen against the virtual device,
// with its exit codes and the JSON its dump writes.

#include "TempDir.h"
#include "UiTestEnv.h"

#include "controller/ChannelLogic.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace nevrix::test {
namespace {

struct ProgramRun {
    bool exited = false; // ended by itself, not by a signal or the test's limit
    int rc = -1;
    QString out;
    QString err;
};

class ProgramRunTest : public ::testing::Test {
protected:
    // Each run gets its own settings and runtime folders, so that runs side by side never meet
    // as a second instance.
    ProgramRun run(const QStringList& args, bool display = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto config = dir.path() / "config";
        const auto runtime = dir.path() / "run";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.string()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
                env.remove(QString::fromLatin1(name));
            }
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        process.start(QStringLiteral(NEVRIX_PROGRAM), args);
        ProgramRun r;
        // A safety bound only: a script run takes a few seconds.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        } else {
            r.exited = process.exitStatus() == QProcess::NormalExit;
            r.rc = process.exitCode();
        }
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    QString file(const char* name) const { return QString::fromStdString(dir.file(name)); }

    QString writeScript(const QString& text) {
        const QString path = file("script.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return path;
    }

    // Runs a script with the virtual device.
    ProgramRun script(const QString& text) {
        return run({QStringLiteral("--simulate"), QStringLiteral("--script"), writeScript(text)});
    }

    QJsonObject dump(const char* name) const {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return doc.object();
    }

    TempDir dir;
};

TEST_F(ProgramRunTest, HelpAndVersionNeedNoDisplay) {
    const ProgramRun help = run({QStringLiteral("--help")}, false);
    EXPECT_TRUE(help.exited) << help.err.toStdString();
    EXPECT_EQ(help.rc, 0);
    for (const char* says : {"--script FILE", "--sim-state FILE", "answer N", "file PATH", "wait [SECONDS]",
                             "dump FILE", "Exit status"}) {
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(says))) << says;
    }
    const ProgramRun version = run({QStringLiteral("--version")}, false);
    EXPECT_TRUE(version.exited);
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out, QStringLiteral("v6.8.16\n"));
}

TEST_F(ProgramRunTest, WrongOptionsAreRefusedWithoutADisplay) {
    struct Case {
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {{QStringLiteral("--language"), QStringLiteral("xx")},
         "unknown language xx; this model offers en, cn_zh"},
        {{QStringLiteral("--script"), QStringLiteral("s.txt"), QStringLiteral("--dump-controls")},
         "does not go with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProgramRun r = run(c.args, false);
        EXPECT_TRUE(r.exited) << r.err.toStdString();
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
    }
}

TEST_F(ProgramRunTest, AScriptThatCannotGoOnStopsWithItsLineNumber) {
    struct Case {
        const char* script;
        int rc;
        const char* says;
    };
    const Case cases[] = {
        // Read before anything runs: nothing of the first line happens.
        {"click btn_lock_output\nfly away\n", 2, "line 2: unknown action \"fly\""},
        {"key edit_main_volume Tabb\nquit\n", 2, "line 1: unknown key \"Tabb\""},
        // Carried out up to the line that fails.
        {"# a comment\n\nclick no_such_control\nquit\n", 2, "line 3: no control named no_such_control"},
        {"select comb_ch_unit furlongs\nquit\n", 2, "line 1: comb_ch_unit has no item furlongs"},
        {"set ch_mute_0 5\nquit\n", 2, "line 1: ch_mute_0 is not an edit box"},
        {"menu option_item_teleport\nquit\n", 2, "line 1: no menu has an entry named option_item_teleport"},
        // An OK/Cancel box has no third button; the answer may come before the box.
        // The run ends there: the dump after it is never written.
        {"answer 2\nclick btn_lock_output\ndump never.json\nquit\n", 2, "line 1: the message box"},
        // Nothing behind an open box can be reached.
        {"click btn_lock_output\nclick ch_mute_0\nquit\n", 2,
         "line 2: ch_mute_0 is behind the open message box"},
        {"dump /nonexistent-folder/d.json\nquit\n", 1, "line 1: cannot write /nonexistent-folder/d.json"},
        {"click ch_mute_0\nwait 5\nquit\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ProgramRun r = script(QString::fromUtf8(c.script));
        EXPECT_TRUE(r.exited) << r.err.toStdString();
        EXPECT_EQ(r.rc, c.rc) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(file("never.json")));
}

TEST_F(ProgramRunTest, ASkinWithADamagedMemberEndsTheProgramBeforeAnyWindowShows) {
    const QString skin = file("damaged.zip");
    QFile out(skin);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(builtInSkinWithDamagedMember(QStringLiteral("xml/ktv.ui")));
    out.close();
    const ProgramRun r = run(
        {QStringLiteral("--simulate"), QStringLiteral("--skin"), skin, QStringLiteral("--dump-controls")});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("cannot load the skin"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("xml/ktv.ui"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

TEST_F(ProgramRunTest, ADumpDescribesEveryNamedControl) {
    const ProgramRun r = script(QStringLiteral("dump %1\nquit\n").arg(file("d.json")));
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QJsonObject d = dump("d.json");
    EXPECT_GT(d.size(), 500);
    const QJsonObject slider = d.value(QStringLiteral("slider_main_volume")).toObject();
    EXPECT_EQ(slider.value(QStringLiteral("class")).toString(), QStringLiteral("QSlider"));
    EXPECT_TRUE(slider.value(QStringLiteral("value")).isDouble());
    EXPECT_TRUE(slider.value(QStringLiteral("visible")).toBool());
    EXPECT_TRUE(
        d.value(QStringLiteral("main_volume_ring")).toObject().value(QStringLiteral("value")).isDouble());
    // Only sliders and progress controls carry a value; every control the other four.
    const QJsonObject edit = d.value(QStringLiteral("edit_main_volume")).toObject();
    EXPECT_FALSE(edit.contains(QStringLiteral("value")));
    for (const auto& entry : d) {
        const QJsonObject control = entry.toObject();
        for (const char* key : {"class", "text", "visible", "enabled", "checked"}) {
            EXPECT_TRUE(control.contains(QString::fromLatin1(key))) << key;
        }
    }
    // The device was connected before the script began: the page shows what it holds.
    const QJsonObject connect = d.value(QStringLiteral("btnConnect")).toObject();
    EXPECT_TRUE(connect.value(QStringLiteral("checked")).toBool());
    EXPECT_EQ(edit.value(QStringLiteral("text")).toString(),
              QString::number(slider.value(QStringLiteral("value")).toInt()));
    // The virtual amplifier's second channel is in reverse phase.
    EXPECT_TRUE(d.value(QStringLiteral("ch_phase_1")).toObject().value(QStringLiteral("checked")).toBool());
    EXPECT_FALSE(d.value(QStringLiteral("ch_phase_0")).toObject().value(QStringLiteral("checked")).toBool());
}

// What a user does to the page arrives as it would by hand: the page shows what the controller
// made of each action, which no action could show by writing to the controls itself.
TEST_F(ProgramRunTest, ScriptActionsReachTheControllerAsAUsersWould) {
    const ProgramRun r =
        script(QStringLiteral("dump %1\n"
                              "set edit_ch_delay_1 2.5\n"
                              "key edit_ch_volume_2 Up Up\n"
                              "wheel slider_ch_volume_4 -2\n"
                              "answer 0\n"
                              "click btn_lock_output\n"
                              "select comb_ch_unit 1\n"
                              "drag slider_ch_volume_5 -30 0\n"
                              "select ch_mute_3 on\n"
                              "select ch_mute_3 on\n"
                              "screenshot %4\n"
                              "wait\n"
                              "dump %2\n"
                              "click btn_lock_output\n"
                              "answer 1\n"
                              "menu option_item_language_cn\n"
                              "wait\n"
                              "dump %3\n"
                              "quit\n")
                   .arg(file("before.json"), file("after.json"), file("locked.json"), file("shot.png")));
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QJsonObject before = dump("before.json");
    const QJsonObject after = dump("after.json");
    QFile shot(file("shot.png"));
    ASSERT_TRUE(shot.open(QIODevice::ReadOnly));
    EXPECT_TRUE(shot.read(8).startsWith("\x89PNG"));
    const QJsonObject locked = dump("locked.json");
    const auto field = [](const QJsonObject& d, const char* name, const char* key) {
        return d.value(QString::fromLatin1(name)).toObject().value(QString::fromLatin1(key));
    };
    // set: typed, Return; then the unit combo shows it in centimetres.
    EXPECT_EQ(field(after, "comb_ch_unit", "text").toString(), QStringLiteral("cm"));
    EXPECT_EQ(field(after, "edit_ch_delay_1", "text").toString(), QStringLiteral("87 cm"));
    // key: two steps up in the edit; wheel: two notches down on the slider; drag: to the left.
    EXPECT_NE(field(after, "edit_ch_volume_2", "text"), field(before, "edit_ch_volume_2", "text"));
    for (const char* strip : {"4", "5"}) {
        SCOPED_TRACE(strip);
        const QByteArray slider = QByteArray("slider_ch_volume_") + strip;
        const QByteArray edit = QByteArray("edit_ch_volume_") + strip;
        EXPECT_LT(field(after, slider, "value").toInt(), field(before, slider, "value").toInt());
        EXPECT_NE(field(after, edit, "text"), field(before, edit, "text"));
    }
    // select on an option switches it on once; the second line finds it on already.
    EXPECT_FALSE(field(before, "ch_mute_3", "checked").toBool());
    EXPECT_TRUE(field(after, "ch_mute_3", "checked").toBool());
    // answer 0 declined the lock, answer 1 took it: the output buttons are locked then.
    EXPECT_TRUE(field(after, "ch_output_btn_0", "enabled").toBool());
    EXPECT_FALSE(field(locked, "ch_output_btn_0", "enabled").toBool());
    // menu: the language entry sits in a submenu of the option menu.
    EXPECT_NE(field(locked, "btnConnect", "text"), field(after, "btnConnect", "text"));
}

// A tool window opened by name, from the command line for a picture and from a script for work:
// either way it is the window the user's route opens, and what it does reaches the device.
TEST_F(ProgramRunTest, ToolWindowsOpenByName) {
    // Every window of the table, over the main window of a device that has it: the picture differs
    // from the main window alone in the middle, where the window sits.
    struct Case {
        const char* window;
        QStringList device;
    };
    const QStringList builtIn{QStringLiteral("--simulate")};
    const QStringList demo{QStringLiteral("--sim-model"), QStringLiteral("201")};
    const Case cases[] = {{"link", builtIn},           {"mixer", builtIn},
                          {"scenes", builtIn},         {"update", builtIn},
                          {"calibration", demo},       {"noise-gate", builtIn},
                          {"power-on-delay", builtIn}, {"noise-threshold", demo},
                          {"power-off-delay", demo},   {"ktv", demo},
                          {"compressor", demo},        {"compressors-on", demo},
                          {"cs-auto", demo},           {"custom-eq", demo},
                          {"preference", builtIn},     {"about", builtIn},
                          {"memory", builtIn}};
    std::map<QString, QImage> plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const QString key = c.device.join(QLatin1Char(' '));
        if (plain.count(key) == 0) {
            const ProgramRun r =
                run(c.device + QStringList{QStringLiteral("--screenshot"), file("main.png")});
            ASSERT_EQ(r.rc, 0) << r.err.toStdString();
            plain[key] = QImage(file("main.png"));
            ASSERT_FALSE(plain[key].isNull());
        }
        const ProgramRun opened =
            run(c.device + QStringList{QStringLiteral("--open"), QString::fromLatin1(c.window),
                                       QStringLiteral("--screenshot"), file("tool.png")});
        ASSERT_EQ(opened.rc, 0) << opened.err.toStdString();
        const QImage main = plain[key];
        const QImage tool(file("tool.png"));
        ASSERT_EQ(tool.size(), main.size());
        const QPoint centre(main.width() / 2, main.height() / 2);
        EXPECT_NE(tool.pixel(centre), main.pixel(centre));
    }

    const ProgramRun unknown =
        run({QStringLiteral("--simulate"), QStringLiteral("--open"), QStringLiteral("nope")});
    EXPECT_EQ(unknown.rc, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("no tool window is named nope; there are link, mixer")))
        << unknown.err.toStdString();

    // A window the model does not have is no picture of it: the run fails and says why.
    const ProgramRun lacking =
        run({QStringLiteral("--simulate"), QStringLiteral("--open"), QStringLiteral("calibration"),
             QStringLiteral("--screenshot"), file("none.png")});
    EXPECT_NE(lacking.rc, 0);
    EXPECT_TRUE(lacking.err.contains(QStringLiteral("has no automatic calibration")))
        << lacking.err.toStdString();
    EXPECT_TRUE(lacking.err.contains(QStringLiteral("the window calibration did not open")))
        << lacking.err.toStdString();

    const ProgramRun scripted = script(QStringLiteral("open link\n"
                                                      "select check_box_0 1\n"
                                                      "click confirm_btn\n"
                                                      "wait\n"
                                                      "dump %1\n"
                                                      "quit\n")
                                           .arg(file("linked.json")));
    ASSERT_EQ(scripted.rc, 0) << scripted.err.toStdString();
    EXPECT_TRUE(dump("linked.json")
                    .value(QStringLiteral("btn_link_output"))
                    .toObject()
                    .value(QStringLiteral("checked"))
                    .toBool());
}

// A user's own reproductions of two faults: per-channel settings written to one source slot and
// read from another, and a master volume whose echo moved the value shown.
TEST_F(ProgramRunTest, AReconnectKeepsThePhaseAndDelayOfCh3) {
    const ProgramRun r = script(QStringLiteral("dump %1\n"
                                               "click ch_enable_2\n"
                                               "click ch_phase_2\n"
                                               "set edit_ch_delay_2 5\n"
                                               "wait\n"
                                               "dump %2\n"
                                               "disconnect\n"
                                               "connect\n"
                                               "wait\n"
                                               "dump %3\n"
                                               "quit\n")
                                    .arg(file("before.json"), file("edited.json"), file("reconnected.json")));
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QJsonObject before = dump("before.json");
    const auto phase = [](const QJsonObject& d) {
        return d.value(QStringLiteral("ch_phase_2")).toObject().value(QStringLiteral("checked")).toBool();
    };
    const auto delay = [](const QJsonObject& d) {
        return d.value(QStringLiteral("edit_ch_delay_2")).toObject().value(QStringLiteral("text")).toString();
    };
    for (const char* name : {"edited.json", "reconnected.json"}) {
        SCOPED_TRACE(name);
        const QJsonObject d = dump(name);
        EXPECT_NE(phase(d), phase(before));
        EXPECT_EQ(delay(d), QStringLiteral("5.000 ms"));
        EXPECT_TRUE(
            d.value(QStringLiteral("btnConnect")).toObject().value(QStringLiteral("checked")).toBool());
    }
}

// The scene menu's files driven by a script: the file lines answer the dialogs,
// the answer lines the boxes that follow.
TEST_F(ProgramRunTest, AScriptSavesASceneFileAndLoadsItBack) {
    const ProgramRun r = script(QStringLiteral("set edit_ch_delay_1 2.5\n"
                                               "wait\n"
                                               "file saved\n"
                                               "menu scene_item_save_file\n"
                                               "answer 1\n"
                                               "set edit_ch_delay_1 7\n"
                                               "wait\n"
                                               "dump %1\n"
                                               "file saved.spf\n"
                                               "menu scene_item_load_file\n"
                                               "answer 1\n"
                                               "wait\n"
                                               "dump %2\n"
                                               "menu scene_item_load_file\n"
                                               "quit\n")
                                    .arg(file("changed.json"), file("loaded.json")));
    // The last dialog has no file line: the script stops there.
    EXPECT_EQ(r.rc, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("line 14: a file dialog opened without a file line")))
        << r.err.toStdString();
    // Saved under the name with the dialog's extension added.
    EXPECT_TRUE(std::filesystem::exists(dir.file("saved.spf")));
    const auto delay = [](const QJsonObject& d) {
        return d.value(QStringLiteral("edit_ch_delay_1")).toObject().value(QStringLiteral("text")).toString();
    };
    EXPECT_EQ(delay(dump("changed.json")), QStringLiteral("7.000 ms"));
    EXPECT_EQ(delay(dump("loaded.json")), QStringLiteral("2.500 ms"));
}

TEST_F(ProgramRunTest, ATypedMasterVolumeStaysThroughATab) {
    const ProgramRun r = script(QStringLiteral("set edit_main_volume 10\n"
                                               "key edit_main_volume Tab\n"
                                               "wait\n"
                                               "dump %1\n"
                                               "quit\n")
                                    .arg(file("d.json")));
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QJsonObject d = dump("d.json");
    EXPECT_EQ(d.value(QStringLiteral("edit_main_volume")).toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("10"));
    EXPECT_EQ(d.value(QStringLiteral("slider_main_volume")).toObject().value(QStringLiteral("value")).toInt(),
              10);
    EXPECT_EQ(d.value(QStringLiteral("main_volume_ring")).toObject().value(QStringLiteral("value")).toInt(),
              10);
}

TEST_F(ProgramRunTest, AVolumeSetInOneRunIsInTheStateFileAndTheNextRun) {
    const QString state = file("amp.json");
    const ProgramRun first = run({QStringLiteral("--sim-state"), state, QStringLiteral("--script"),
                                  writeScript(QStringLiteral("wait\n"
                                                             "set edit_main_volume 10\n"
                                                             "key edit_main_volume Tab\n"
                                                             "wait\n"
                                                             "quit\n"))});
    ASSERT_EQ(first.rc, 0) << first.err.toStdString();
    QFile f(state);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();
    const QJsonObject global =
        QJsonDocument::fromJson(written).object().value(QStringLiteral("global")).toObject();
    // The device keeps the volume as its wire byte.
    EXPECT_EQ(global.value(QStringLiteral("volume")).toInt(-1),
              static_cast<std::uint8_t>(ChannelLogic::MainVolumeWireValue(10)));

    const ProgramRun second = run({QStringLiteral("--sim-state"), state, QStringLiteral("--script"),
                                   writeScript(QStringLiteral("wait\ndump %1\nquit\n").arg(file("d.json")))});
    ASSERT_EQ(second.rc, 0) << second.err.toStdString();
    EXPECT_EQ(
        dump("d.json").value(QStringLiteral("edit_main_volume")).toObject().value(QStringLiteral("text")),
        QStringLiteral("10"));

    // A damaged file: refused before any window, and kept as it was.
    const QByteArray damaged = written.left(written.size() / 2);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(damaged);
    f.close();
    const ProgramRun refused = run({QStringLiteral("--sim-state"), state, QStringLiteral("--script"),
                                    writeScript(QStringLiteral("quit\n"))});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("the state file %1 cannot be used: not JSON").arg(state)))
        << refused.err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
}

} // namespace
} // namespace nevrix::test
