/*
 * Prints model records: with no arguments the current model's JSON record, with --id the record
 * whose model id matches, and with --list every record of the table, as one JSON array or as
 * tab-separated lines. Each listed record's origin is looked up by the same table index that is
 * printed.
 */
#include "cli/CliCommand.h"
#include "cli/Json.h"

#include "app/ModelCfg.h"
#include "app/ModelRecords.h"
#include "app/Settings.h"

#include <cstring>
#include <string>

namespace nevrix::cli {

namespace {

// One line per record of the table: index, model id, name, which update path, where it came from.
void listModels(std::FILE* out, bool json) {
    const auto table = modelTable();
    if (json) {
        std::vector<std::string> records;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const ModelCfg& m = table[i];
            // The name field is a fixed-size char array that may fill it with no terminating NUL,
            // so strnlen caps the length at the array size; the text form below uses the same cap.
            records.push_back(
                JsonObject()
                    .add("index", static_cast<int>(i))
                    .add("model_id", m.mFwModelID)
                    .add("name", std::string_view(m.mModelName, strnlen(m.mModelName, sizeof m.mModelName)))
                    .add("update", m.mJIELI_PLATFORM != 0 ? "vendor-tool" : "hid-upgrade")
                    .add("origin", std::string_view(modelRecordOrigin(static_cast<int>(i))))
                    .text());
        }
        std::fprintf(out, "%s\n", jsonArray(records).c_str());
        return;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ModelCfg& m = table[i];
        std::fprintf(out, "%zu\t%d\t%s\t%s\t%s\n", i, m.mFwModelID,
                     std::string(m.mModelName, strnlen(m.mModelName, sizeof m.mModelName)).c_str(),
                     m.mJIELI_PLATFORM != 0 ? "vendor-tool" : "hid-upgrade",
                     modelRecordOrigin(static_cast<int>(i)).c_str());
    }
}

} // namespace

int runModel(CliContext& ctx, Args args) {
    if (args.size() == 1 && args[0] == "--list") {
        listModels(ctx.out, ctx.json);
        return 0;
    }
    const ModelCfg* record = &currentModel();
    if (args.size() == 2 && args[0] == "--id") {
        char* end = nullptr;
        const long id = std::strtol(args[1].c_str(), &end, 10);
        // The id must be a whole decimal string in 0..255. "--id 0x10" stops strtol at the x, so
        // *end is not NUL and index becomes -1; "--id 300" fails the range test. Both end in the
        // error below.
        const int index = end != args[1].c_str() && *end == '\0' && id >= 0 && id <= 255
                              ? findModel(static_cast<int>(id))
                              : -1;
        if (index < 0) {
            std::fprintf(ctx.err,
                         "nevrix-cli: no model record has the model id %s (model --list shows them)\n",
                         args[1].c_str());
            // Exit code 2 covers both an unknown id and a malformed command line; 0 means a record
            // was printed.
            return 2;
        }
        record = &modelTable()[static_cast<std::size_t>(index)];
    } else if (!args.empty()) {
        std::fprintf(ctx.err, "usage: nevrix-cli model [--list | --id ID]\n");
        return 2;
    }
    const std::string json = modelRecordJson(*record);
    // The JSON text is written as modelRecordJson returns it, with no newline added here.
    std::fwrite(json.data(), 1, json.size(), ctx.out);
    return 0;
}

} // namespace nevrix::cli
