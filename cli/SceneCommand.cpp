/*
 * Lists, saves, loads or deletes the device's stored scenes. The arguments are checked in full
 * before any device is opened, so a bad scene number or name sends nothing. Then a mirror session
 * opens, a sink is attached for scene-id replies and the handshake runs. list and save first read
 * the scene names into the session's state; list then asks for the active scene, and save checks
 * the new name against the others. load prints the live state as profile file text.
 */
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "controller/Connection.h"
#include "controller/SceneActions.h"
#include "model/LegacyText.h"
#include "model/ProfileFile.h"

#include "app/Settings.h"

#include <atomic>
#include <cstdlib>

namespace nevrix::cli {

namespace {

// The device's answer to the active-scene question arrives at the scene target.
class SceneIdSink final : public device::ReplySink {
public:
    // Keeps only SceneId replies whose payload holds an int32_t; every other reply is ignored.
    void post(device::DeviceReply reply) override {
        if (reply.message == device::ReplyMessage::SceneId) {
            if (const auto* id = std::get_if<std::int32_t>(&reply.payload)) {
                active.store(*id);
            }
        }
    }
    // Stays 0, which matches no scene number, when no SceneId reply arrives.
    std::atomic<int> active{0};
};

int usage(CliContext& ctx) {
    std::fprintf(ctx.err, "usage: nevrix-cli scene list | save N NAME | load N | delete N\n");
    return 2;
}

// A scene number 1..10, or 0.
int sceneNumber(const std::string& text) {
    // Accepts only one or two digits, so "+3", " 3" or "003" give 0; isStoredSceneNumber then
    // decides the range, and 0 also stands for rejected text.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const int n = std::atoi(text.c_str());
    return isStoredSceneNumber(n) ? n : 0;
}

void printList(CliContext& ctx, const DeviceMirror& state, int active) {
    if (ctx.json) {
        std::vector<std::string> scenes;
        for (int n = 1; n <= kSceneCount; ++n) {
            // Bit n-1 of sceneValidMask marks scene n as stored; for example, mask 0x5 marks
            // scenes 1 and 3.
            const bool stored = (state.sceneValidMask & (1U << (n - 1))) != 0;
            const std::string name = toUtf8(state.sceneNames[static_cast<std::size_t>(n - 1)]);
            scenes.push_back(JsonObject()
                                 .add("scene", n)
                                 .add("state", stored ? "stored" : "empty")
                                 .add("name", std::string_view(name))
                                 .add("active", n == active)
                                 .text());
        }
        std::fprintf(ctx.out, "%s\n", JsonObject().add("scenes", jsonArray(scenes)).text().c_str());
        return;
    }
    std::fprintf(ctx.out, "scene  state   name\n");
    for (int n = 1; n <= kSceneCount; ++n) {
        const bool stored = (state.sceneValidMask & (1U << (n - 1))) != 0;
        const std::string name = toUtf8(state.sceneNames[static_cast<std::size_t>(n - 1)]);
        // The number is padded to line up under the header, and "empty " carries a trailing space
        // so it is as wide as "stored".
        std::string line =
            (n < 10 ? "    " : "   ") + std::to_string(n) + "  " + (stored ? "stored" : "empty ");
        // The active scene shows its name in quotes even when the name is empty, so "" stands
        // beside (active).
        if (!name.empty() || n == active) {
            line += "  \"" + name + "\"";
        }
        if (n == active) {
            line += "  (active)";
        }
        std::fprintf(ctx.out, "%s\n", line.c_str());
    }
}

} // namespace

// The device's ten stored scenes: list them, store the live setting as one under a name, switch the
// device to one (and print the live state read afterwards, as sync does), or delete one.
int runScene(CliContext& ctx, Args args) {
    if (args.empty()) {
        return usage(ctx);
    }
    const std::string& action = args[0];
    int scene = 0;
    std::u16string name;
    if (action == "list") {
        if (args.size() != 1) {
            return usage(ctx);
        }
    } else if (action == "save" || action == "load" || action == "delete") {
        // save takes N and NAME, while load and delete take only N.
        if (args.size() != (action == "save" ? 3U : 2U)) {
            return usage(ctx);
        }
        scene = sceneNumber(args[1]);
        if (scene == 0) {
            std::fprintf(ctx.err, "nevrix-cli: %s is not a stored scene (1 to 10); nothing sent\n",
                         args[1].c_str());
            return 2;
        }
        if (action == "save") {
            if (!isValidUtf8(args[2])) {
                std::fprintf(ctx.err, "nevrix-cli: the name is not UTF-8 text; nothing sent\n");
                return 2;
            }
            // The name is checked as UTF-8 first, so fromUtf8 only ever sees valid text.
            name = fromUtf8(args[2]);
        }
    } else {
        return usage(ctx);
    }

    MirrorSession session(ctx);
    if (!session.open(ctx)) {
        std::fprintf(ctx.err, "nevrix-cli: not connected; nothing sent\n");
        return 1;
    }
    device::DspDevice& link = *session.link;
    SceneIdSink ids;
    // Attached before the handshake. Detach is declared after ids, so its destructor clears the
    // target on every return before the local sink goes away.
    link.SetNotifyTarget(device::NotifyTarget::Scene, &ids);
    struct Detach {
        device::DspDevice& link;
        ~Detach() { link.SetNotifyTarget(device::NotifyTarget::Scene, nullptr); }
    } detach{link};

    // Nothing is sent for the action unless the handshake gives kConnectOk; a missing reply is
    // explained from how the last request ended.
    const int connect = mcuConnectDSP(link, nullptr);
    if (connect != kConnectOk) {
        std::fprintf(ctx.err, "nevrix-cli: %s; nothing sent\n",
                     connect == kConnectNoReply
                         ? handshakeFailure(device::DspDevice::LastRequestEnd()).c_str()
                         : "the device reports a model this program does not know");
        return 1;
    }

    const auto fail = [&ctx](const SceneActionOutcome& r) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n", r.failure.c_str());
        return 1;
    };
    if (action == "list" || action == "save") {
        const SceneActionOutcome names = readSceneNames(link);
        if (!names.ok) {
            return fail(names);
        }
        if (action == "list") {
            // The answer arrives through ids; when no reply came, active stays 0 and printList
            // marks no scene active.
            link.Get_Scene_Id();
            printList(ctx, *session.state, ids.active.load());
            return 0;
        }
        const std::string codePage = legacyCodePage();
        // stored is the name in the form the device is to hold it, and the duplicate check and the
        // messages use that form.
        const std::u16string stored = storedSceneName(name, codePage);
        if (const int other = duplicateSceneName(session.state->sceneNames, scene, stored); other != 0) {
            std::fprintf(ctx.err, "nevrix-cli: scene %d is already named \"%s\"; nothing sent\n", other,
                         toUtf8(stored).c_str());
            return 1;
        }
        // A shortened name is only a warning on err; the save still goes ahead.
        if (stored != name) {
            std::fprintf(ctx.err,
                         "nevrix-cli: the name is cut to \"%s\" (%zu characters, %zu bytes at most)\n",
                         toUtf8(stored).c_str(), kSceneNameChars, kSceneNameBytes);
        }
        const SceneActionOutcome saved = saveDeviceScene(link, scene, sceneNameBytes(name, codePage));
        if (!saved.ok) {
            return fail(saved);
        }
        std::fprintf(ctx.out, "saved the live setting as scene %d \"%s\"\n", scene, toUtf8(stored).c_str());
        return 0;
    }
    if (action == "delete") {
        const SceneActionOutcome deleted = deleteDeviceScene(link, scene);
        if (!deleted.ok) {
            return fail(deleted);
        }
        std::fprintf(ctx.out, "deleted scene %d\n", scene);
        return 0;
    }
    // Only load reaches this point; on success it prints session.state->current, the live state
    // held in the mirror afterwards, as profile file text.
    const SceneActionOutcome loaded = loadDeviceScene(link, scene, {});
    if (!loaded.ok) {
        return fail(loaded);
    }
    std::fputs(profileFileText(session.state->current).c_str(), ctx.out);
    return 0;
}

} // namespace nevrix::cli
