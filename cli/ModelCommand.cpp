#include "cli/CliCommand.h"
#include "cli/Json.h"

#include "app/ModelCfg.h"
#include "app/Settings.h"

#include <cstring>
#include <string>

namespace nevrix::cli {

namespace {

void appendField(std::string& out, const char*, std::int32_t v) {
    out += jsonNumber(static_cast<long long>(v));
}
void appendField(std::string& out, const char*, std::uint32_t v) {
    out += jsonNumber(static_cast<long long>(v));
}
void appendField(std::string& out, const char*, bool v) {
    out += v ? "true" : "false";
}
void appendField(std::string& out, const char*, float v) {
    out += jsonNumber(v);
}
template <std::size_t N>
void appendField(std::string& out, const char*, const char (&v)[N]) {
    out += jsonString(std::string(v, strnlen(v, N)));
}
template <std::size_t N>
void appendField(std::string& out, const char*, const char16_t (&v)[N]) {
    std::size_t size = 0;
    while (size < N && v[size] != 0) {
        ++size;
    }
    out += jsonString(toUtf8(std::u16string_view(v, size)));
}
template <std::size_t N>
void appendField(std::string& out, const char*, const std::int32_t (&v)[N]) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        out += (i ? "," : "") + jsonNumber(static_cast<long long>(v[i]));
    }
    out += ']';
}

} // namespace

std::string modelToJson(const ModelCfg& cfg) {
    std::string out = "{\n";
    bool first = true;
#define NEVRIX_PRINT_FIELD(kind, name, n)                                                                    \
    out += first ? "  \"" #name "\": " : ",\n  \"" #name "\": ";                                             \
    first = false;                                                                                           \
    appendField(out, #name, cfg.name);
    NEVRIX_MODEL_FIELDS(NEVRIX_PRINT_FIELD)
#undef NEVRIX_PRINT_FIELD
    out += "\n}\n";
    return out;
}

int runModel(CliContext& ctx, Args args) {
    if (!args.empty()) {
        std::fprintf(ctx.err, "usage: nevrix-cli model\n");
        return 2;
    }
    const std::string json = modelToJson(currentModel());
    std::fwrite(json.data(), 1, json.size(), ctx.out);
    return 0;
}

} // namespace nevrix::cli
