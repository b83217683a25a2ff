// nevrix-cli --json: each command that prints structure prints one JSON document holding the
// values of its text form, and its errors still go to standard error with a non-zero exit.

#include "cli/CliCommand.h"

#include "DrivenRun.h"
#include "FirmwareImages.h"
#include "TempDir.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>

namespace nevrix {
namespace {

using test::runDriven;

// Tests --json. Each structured command runs once in text form and once with --json, and every
// listed JSON member, written back as text, must appear in the text output after its label.
// JsonDoc parses the JSON output with cJSON and looks members up by dotted paths of keys and array
// indices. valueText turns a member back into the text the plain form would print. The second test
// checks that failures and actions without structured output exit non-zero, report on standard
// error and print no JSON.
struct JsonDoc {
    explicit JsonDoc(const std::string& text) : root(cJSON_Parse(text.c_str()), cJSON_Delete) {}
    // The member at a path of keys and array indices ("scenes.2.name").
    const cJSON* at(const std::string& path) const {
        const cJSON* node = root.get();
        std::size_t start = 0;
        // The loop stops when a key or index is not found (node becomes null) or once start has
        // passed the end of the path after the last part.
        while (node != nullptr && start <= path.size()) {
            const std::size_t dot = std::min(path.find('.', start), path.size());
            const std::string part = path.substr(start, dot - start);
            // Under an array the part is read as an index with std::stoi, so "0.model_id" takes
            // the first item of a top-level array; a non-numeric part under an array throws.
            node = cJSON_IsArray(node) ? cJSON_GetArrayItem(node, std::stoi(part))
                                       : cJSON_GetObjectItemCaseSensitive(node, part.c_str());
            start = dot + 1;
        }
        return node;
    }
    // cJSON_Parse returns null for text that is not JSON, so a null root marks unparsable output.
    std::unique_ptr<cJSON, void (*)(cJSON*)> root;
};

// A member's value as the text form would write it.
std::string valueText(const cJSON* v) {
    if (cJSON_IsString(v)) {
        return v->valuestring;
    }
    if (cJSON_IsBool(v)) {
        return cJSON_IsTrue(v) ? "true" : "false";
    }
    // Numbers go through cJSON's own printer, so a whole number such as 96 prints as "96"; the
    // buffer is cJSON's and is released with cJSON_free.
    if (cJSON_IsNumber(v)) {
        char* printed = cJSON_PrintUnformatted(v);
        std::string s = printed;
        cJSON_free(printed);
        return s;
    }
    // Null, object and array members all come back as "?".
    return "?";
}

TEST(CliJson, EveryStructuredCommandPrintsItsTextFieldsAsJson) {
    test::TempDir dir;
    const std::string spf = dir.file("a.spf");
    const std::string wpf = dir.file("a.wpf");
    // These profile files give the two "profile check" cases real files to read.
    ASSERT_EQ(runDriven({"profile", "new", spf}).rc, 0);
    ASSERT_EQ(runDriven({"profile", "new", wpf}).rc, 0);
    const std::string image = dir.file(test::imageFileName(device::ImageKind::Mcu));
    test::writeBytes(image, test::imageFile({device::ImageKind::Mcu, 100}));

    struct Field {
        const char* path;  // member of the JSON document
        const char* shown; // how the text form shows the member's value ("" : the value itself)
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<Field> fields;
    };
    // Device commands run on the virtual device with no delay; calibrate uses model 201, because
    // the second test shows that the default simulated model has no automatic calibration.
    const std::vector<std::string> sim = {"--simulate", "--sim-delay", "0"};
    const std::vector<std::string> cal = {"--sim-model", "201", "--sim-delay", "0"};
    const Case cases[] = {
        {{"devices"},
         {{"devices.0.path", ""},
          {"devices.0.product", "product: "},
          {"devices.0.serial", "serial: "},
          {"devices.0.access", "access: "}}},
        {{"handshake"},
         {{"device", "device: "},
          {"mode", "mode: "},
          {"model_id", "model id: "},
          {"firmware", "firmware: "}}},
        {{"status"},
         {{"device", "device: "},
          {"mode", "mode: "},
          {"model_id", "model id: "},
          {"model_name", ""},
          {"firmware", "firmware: "},
          {"program_firmware", "program carries "},
          {"source", "source: "},
          {"main_volume", "main volume: "}}},
        {{"scene", "list"}, {{"scenes.0.scene", "    "}, {"scenes.0.state", ""}, {"scenes.9.scene", "   "}}},
        {{"mix", "show"},
         {{"source", "source: "},
          {"source_name", ""},
          {"inputs", ", "},
          {"outputs.0", ""},
          {"rows.0.input", ""},
          {"rows.0.levels.0", " "}}},
        {{"model", "--list"},
         {{"0.model_id", "\t"}, {"0.name", "\t"}, {"0.update", "\t"}, {"0.origin", "\t"}}},
        {{"profile", "check", spf},
         {{"path", ""},
          {"kind", ": "},
          {"model", "model: "},
          {"model_name", "\""},
          {"channels", "channels: "},
          {"bands_per_channel.0", "bands per channel: "}}},
        {{"profile", "check", wpf}, {{"kind", ": "}, {"scene_names.0", ""}}},
        {{"firmware", "check", image},
         {{"kind", "kind: "},
          {"model_id", "model id: "},
          {"image_part", "image part: "},
          {"data_size", "data size: "},
          {"checksum", "checksum: "},
          {"valid_for_model_id", "valid for model id "}}},
        {{"calibrate", "--channels", "1,2"},
         {{"channels.1", " "}, {"modules", "modules "}, {"results.0.channel", "CH"}, {"outcome", ""}}},
    };
    for (const Case& c : cases) {
        // Profile, firmware and model commands read files or records only, so they get no
        // simulation options.
        const bool device = c.args[0] != "profile" && c.args[0] != "firmware" && c.args[0] != "model";
        std::vector<std::string> args = c.args[0] == "calibrate" ? cal
                                        : device                 ? sim
                                                                 : std::vector<std::string>{};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::DrivenRun text = runDriven(args);
        // Both runs use the same arguments, with --json added at the end, so the two outputs
        // describe the same state.
        args.push_back("--json");
        const test::DrivenRun json = runDriven(args);
        const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        ASSERT_EQ(text.rc, 0) << what << "\n" << text.err;
        ASSERT_EQ(json.rc, 0) << what << "\n" << json.err;
        const JsonDoc doc(json.out);
        ASSERT_NE(doc.root, nullptr) << what << ": not JSON:\n" << json.out;
        // The JSON document must end with a newline.
        EXPECT_EQ(json.out.back(), '\n') << what;
        for (const Field& f : c.fields) {
            const cJSON* v = doc.at(f.path);
            ASSERT_NE(v, nullptr) << what << ": no " << f.path << " in\n" << json.out;
            std::string shown = valueText(v);
            // Status prints its booleans as on/off, so JSON true/false is mapped to those words
            // before searching.
            if (c.args[0] == "status" && (shown == "true" || shown == "false")) {
                shown = shown == "true" ? "on" : "off";
            }
            // For example, model_id 96 from handshake must appear as "model id: 96" in the text
            // output; an empty label searches for the bare value.
            EXPECT_NE(text.out.find(f.shown + shown), std::string::npos)
                << what << ": " << f.path << " = " << f.shown << shown << " is not in the text form\n"
                << text.out;
        }
    }
}

TEST(CliJson, ErrorsStayOnStandardErrorAndActionsWithoutStructureRefuseJson) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* says;
    };
    // Runtime failures exit 1, while usage errors and actions that have no JSON form exit 2.
    const Case cases[] = {
        {{"--json", "profile", "check", dir.file("none.spf")}, 1, "refused"},
        {{"firmware", "check", dir.file("NX_MCU_UPG.BIN"), "--json"}, 2, "cannot be read"},
        {{"--simulate", "--sim-fault", "silent=1000", "handshake", "--json"}, 1, "nevrix-cli: "},
        {{"--simulate", "--sim-delay", "0", "calibrate", "--json"}, 1, "has no automatic calibration"},
        {{"--simulate", "scene", "save", "1", "x", "--json"}, 2, "scene save has no JSON output"},
        {{"--json", "sync"}, 2, "sync has no JSON output"},
    };
    for (const Case& c : cases) {
        const test::DrivenRun r = runDriven(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args[1] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[1] << "\n" << r.err;
        // Nothing on standard output that would pass for a result.
        EXPECT_EQ(r.out.find('{'), std::string::npos) << c.args[1] << "\n" << r.out;
    }
}

} // namespace
} // namespace nevrix
