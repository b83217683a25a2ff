/*
 * Writes device-model records as JSON, reads them back with range checks, and assembles and
 * installs the process's model table. Writing and reading both walk NEVRIX_MODEL_FIELDS in record
 * order, and the C++ type of each field selects an appendField or FieldReader::read overload.
 * parseModelRecord refuses unknown or repeated keys before it reads any value. It then reads every
 * field through one FieldReader, which keeps only the first error, and finally runs crossChecks.
 * loadModelTable collects the built-in, demo, user-folder and extra-folder records, and the first
 * record with a given model id wins. installModelTable keeps each installed copy alive under
 * gInstalledLock so that spans already handed out stay valid.
 */
#include "app/ModelRecords.h"

#include "app/Capacities.h"
#include "app/FileIo.h"
#include "app/Settings.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace nevrix {

namespace fs = std::filesystem;

namespace {

// ---- writing ----

void appendText(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // The cast keeps bytes at 0x80 and above, which are negative where char is signed,
            // from counting as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
                out += esc;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendField(std::string& out, std::int32_t v) {
    out += std::to_string(v);
}
void appendField(std::string& out, std::uint32_t v) {
    out += std::to_string(v);
}
void appendField(std::string& out, bool v) {
    out += v ? "true" : "false";
}
void appendField(std::string& out, float v) {
    // NaN and infinity have no JSON number form, so they are written as null; the float reader
    // refuses null as "not a number", so such a record does not read back.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // The shortest text that reads back as the same float: 28.852f prints as 28.852.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}
template <std::size_t N>
void appendField(std::string& out, const char (&v)[N]) {
    // strnlen is bounded by N, so an array with no zero byte is written as all N bytes and nothing
    // past its end is read.
    appendText(out, std::string_view(v, strnlen(v, N)));
}
template <std::size_t N>
void appendField(std::string& out, const char16_t (&v)[N]) {
    // Counts up to the first zero unit or N, whichever comes first, just like the narrow overload.
    std::size_t size = 0;
    while (size < N && v[size] != 0) {
        ++size;
    }
    appendText(out, toUtf8(std::u16string_view(v, size)));
}
template <std::size_t N>
void appendField(std::string& out, const std::int32_t (&v)[N]) {
    // All N elements are written, trailing zeros included, because the reader demands an array of
    // exactly N.
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        out += (i ? "," : "") + std::to_string(v[i]);
    }
    out += ']';
}

// ---- reading ----

struct IntRange {
    // Inclusive bounds for the integer field named here, looked up by name at read time.
    const char* field;
    long long low;
    long long high;
};

// What the program can use of each integer field: counts within the parameter model's capacities,
// versions and the model id within the handshake's bytes, volumes within the signed byte they
// travel in. Fields not listed take any 32-bit value.
constexpr IntRange kIntRanges[] = {
    {"mFwModelID", 0, 255},
    {"mSwModelID", 0, std::numeric_limits<std::int32_t>::max()},
    {"mINNER_FW_MAIN_VER", 0, 255},
    {"mINNER_FW_SLAVE_VER", 0, 255},
    {"mOUT_CHANNEL_NUMBER", 1, kChannelSlots},
    {"mOUT_LINK_NUMBER", 0, kChannelSlots},
    {"mOPT_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mCOAX_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mBT_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mAUX_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mLOW_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mHI_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mDMP_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mUDP_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mSCP_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mA2B_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mMAX_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mAUTO_CAL_CHANNEL_NUM", 0, kChannelSlots},
    {"mOUT_CHANNEL_MONITOR_NUMBER", 0, kChannelSlots - 1},
    {"mSPLIT_CROSS_SOURCE_MIX_CH", 0, kInputSlots},
    {"mFIRST_IN_CH_RUN_ON_DSP2", 0, kInputSlots},
    {"mMIXER_HI_LEVEL_LIMIT_CH_NUM", 0, kInputSlots},
    {"mEQ_FREQ_MIN", 1, 19999},
    {"mOUTPUT_EQ_NUMBER", 1, kEqBandSlots},
    {"mLESS_PERCENT", 0, 100},
    {"mWOOFER_OFFSET", 0, kChannelSlots},
    {"mMIXER_CH_WIDTH", 1, 1000},
    {"mMIXER_CH_HEIGHT", 1, 1000},
    {"mMIXER_MAX_INPUT_CH", 0, kInputSlots},
    {"mMIXER_MAX_OUTPUT_CH", 0, kChannelSlots},
    {"mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER", 0, kInputSlots},
    {"mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER", 0, kChannelSlots},
    {"mOUT_LINK_STAGE1_NUM", 0, kChannelSlots},
    {"mMAIN_VOLUME_SLIDER_MAX", -128, 127},
    {"mMAIN_VOLUME_SLIDER_MIN", -128, 127},
    {"mMAIN_VOLUME_SLIDER_DEFAULT", -128, 127},
    {"mMAIN_VOLUME_VALUE_DIFF_TO_UI", -128, 127},
    {"mMAIN_VOLUME_MAX", -128, 127},
    {"mMAIN_VOLUME_MIN", -128, 127},
    {"mEQ_FACTOR_PRECISION", 1, 3},
    {"mChVolumeStep", 1, 100},
    {"mMixerVol_Max", 0, 100},
    {"mMixerVol_Min", 0, 100},
    {"mMIN_NOISE_THRESHOLD", -128, 0},
    {"mCROSS_SOURCE_MIX_MAX_GAIN", -32, 32},
    {"mDEFAULT_MAIN_VOLUME", -128, 127},
    {"mDEFAULT_WINDOW_WIDTH", 1, 16384},
    {"mDEFAULT_WINDOW_HEIGHT", 1, 16384},
    {"mOUT_CH_EQ_BANDS", 0, kEqBandSlots},
};

struct FloatRange {
    const char* field;
    double low;
    double high;
};

// Delays travel as whole milliseconds in one byte and thousandths; Q in thousandths in 16 bits.
constexpr FloatRange kFloatRanges[] = {
    {"mMAX_DELAY_MS", 0.001, 255.0},      {"mMAX_DELAY_CM", 0.001, 100000.0},
    {"mMAX_DELAY_INCH", 0.001, 100000.0}, {"mEQ_FACTOR_MAX", 0.001, 65.535},
    {"mEQ_FACTOR_MIN", 0.001, 65.535},    {"mEQ_FACTOR_STEP", 0.001, 65.535},
    {"mChVolumeEditDiff", -128.0, 128.0},
};

// Linear search by field name; nullptr means the field has no listed range and the caller falls
// back to its own defaults.
template <typename Range>
const Range* rangeOf(std::span<const Range> table, std::string_view field) {
    for (const Range& r : table) {
        if (field == r.field) {
            return &r;
        }
    }
    return nullptr;
}

// Shortest text that reads back as the same double, used only in error messages: 2.5 prints as
// "2.5".
std::string numberText(double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// Reads one JSON item into one record field. It writes into the caller's error string, and a read
// that fails leaves its target untouched or, for texts and arrays, partly written;
// parseModelRecord discards the whole record in that case.
class FieldReader {
public:
    explicit FieldReader(std::string& error) : mError(error) {}

    bool ok() const { return mError.empty(); }
    // Always returns false, so callers can write `return fail(...)` or `ok = fail(...)`. Only the
    // first failure is stored, so the error names the first bad field found.
    bool fail(std::string_view field, const std::string& why) {
        if (mError.empty()) {
            mError = std::string(field) + ": " + why;
        }
        return false;
    }

    // Worked example with range 0..255: 3.0 gives 3; 3.5 fails with "3.5 is not an integer"; 300
    // fails with "300 outside 0..255". Every bound used here is exactly representable as a double,
    // so the comparisons are exact.
    bool integer(const cJSON* item, std::string_view field, long long low, long long high, long long& out) {
        if (!cJSON_IsNumber(item)) {
            return fail(field, "not a number");
        }
        const double v = item->valuedouble;
        // The isfinite test must come first, because an infinity equals its own trunc and would
        // otherwise pass as an integer.
        if (!std::isfinite(v) || std::trunc(v) != v) {
            return fail(field, numberText(v) + " is not an integer");
        }
        if (v < static_cast<double>(low) || v > static_cast<double>(high)) {
            return fail(field,
                        numberText(v) + " outside " + std::to_string(low) + ".." + std::to_string(high));
        }
        // By now v is a whole number within low..high, so the conversion loses nothing.
        out = static_cast<long long>(v);
        return true;
    }

    void read(const cJSON* item, std::string_view field, std::int32_t& out) {
        // A field absent from kIntRanges accepts the whole int32 range, negatives included.
        const IntRange* r = rangeOf<IntRange>(kIntRanges, field);
        long long v = 0;
        if (integer(item, field, r ? r->low : std::numeric_limits<std::int32_t>::min(),
                    r ? r->high : std::numeric_limits<std::int32_t>::max(), v)) {
            out = static_cast<std::int32_t>(v);
        }
    }
    void read(const cJSON* item, std::string_view field, std::uint32_t& out) {
        long long v = 0;
        // No uint32 field has a table entry; any whole number from 0 to 4294967295 is accepted.
        if (integer(item, field, 0, std::numeric_limits<std::uint32_t>::max(), v)) {
            out = static_cast<std::uint32_t>(v);
        }
    }
    void read(const cJSON* item, std::string_view field, bool& out) {
        if (!cJSON_IsBool(item)) {
            fail(field, "not true or false");
            return;
        }
        out = cJSON_IsTrue(item);
    }
    void read(const cJSON* item, std::string_view field, float& out) {
        // A float only has to be finite unless kFloatRanges lists it. The range check runs on the
        // double, and only then is the value narrowed to the nearest float.
        if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) {
            fail(field, "not a number");
            return;
        }
        const double v = item->valuedouble;
        const FloatRange* r = rangeOf<FloatRange>(kFloatRanges, field);
        if (r && (v < r->low || v > r->high)) {
            fail(field, numberText(v) + " outside " + numberText(r->low) + ".." + numberText(r->high));
            return;
        }
        out = static_cast<float>(v);
    }
    template <std::size_t N>
    void read(const cJSON* item, std::string_view field, char (&out)[N]) {
        const char* text = checkedText(item, field);
        if (text == nullptr) {
            return;
        }
        const std::size_t size = std::strlen(text);
        // The last byte is kept for the terminator: with N = 16, 15 bytes pass and 16 bytes fail
        // with "16 bytes, at most 15".
        if (size >= N) {
            fail(field, std::to_string(size) + " bytes, at most " + std::to_string(N - 1));
            return;
        }
        // Zero-filling the whole array means the bytes after the text are zero. modelRecordJson
        // stops at the first zero, so nothing left over is written out.
        std::fill(std::begin(out), std::end(out), '\0');
        std::memcpy(out, text, size);
        // This runs after the copy, so a refused firmware name is already in `out`; the failed
        // reader makes parseModelRecord drop the record anyway.
        fileName(field, std::string_view(text, size));
    }
    template <std::size_t N>
    void read(const cJSON* item, std::string_view field, char16_t (&out)[N]) {
        const char* text = checkedText(item, field);
        if (text == nullptr) {
            return;
        }
        const std::u16string wide = fromUtf8(text);
        // Text whose conversion to UTF-16 and back does not reproduce the same bytes is refused as
        // not UTF-8.
        if (toUtf8(wide) != text) {
            fail(field, "not UTF-8 text");
            return;
        }
        // Length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
        // uses two of the N-1 allowed.
        if (wide.size() >= N) {
            fail(field, std::to_string(wide.size()) + " characters, at most " + std::to_string(N - 1));
            return;
        }
        // mAlignStr accepts exactly one value, "end"; any other valid text is refused here.
        if (field == "mAlignStr" && wide != u"end") {
            fail(field, "not \"end\"");
            return;
        }
        std::fill(std::begin(out), std::end(out), u'\0');
        std::copy(wide.begin(), wide.end(), out);
        fileName(field, text);
    }
    template <std::size_t N>
    void read(const cJSON* item, std::string_view field, std::int32_t (&out)[N]) {
        // cJSON_GetArraySize returns int, hence the cast of N. An array with fewer or more
        // elements than N is refused whole.
        if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != static_cast<int>(N)) {
            fail(field, "not an array of " + std::to_string(N) + " integers");
            return;
        }
        // An unlisted array field takes 0..int32 max, so unlike a scalar int32 field it refuses
        // negatives. Each element's error is named with its index, such as "mX[3]".
        const IntRange* r = rangeOf<IntRange>(kIntRanges, field);
        std::size_t i = 0;
        for (const cJSON* e = item->child; e != nullptr; e = e->next, ++i) {
            long long v = 0;
            if (!integer(e, std::string(field) + "[" + std::to_string(i) + "]", r ? r->low : 0,
                         r ? r->high : std::numeric_limits<std::int32_t>::max(), v)) {
                // Elements before the bad one are already written; the record is discarded anyway.
                return;
            }
            out[i] = static_cast<std::int32_t>(v);
        }
    }

private:
    // Refuses non-strings and any byte below 0x20 or equal to 0x7F, so a control character sent as
    // a JSON escape is refused too. Bytes at 0x80 and above are left to the callers.
    const char* checkedText(const cJSON* item, std::string_view field) {
        if (!cJSON_IsString(item) || item->valuestring == nullptr) {
            fail(field, "not a text");
            return nullptr;
        }
        for (const char* p = item->valuestring; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == 0x7F) {
                fail(field, "holds a control character");
                return nullptr;
            }
        }
        return item->valuestring;
    }

    // The firmware file names become file names in a folder of ours and patterns of the file
    // dialog: a name, never a path.
    void fileName(std::string_view field, std::string_view text) {
        if (field != "mMCU_FILE" && field != "mFLASH_FILE") {
            return;
        }
        // Only mMCU_FILE and mFLASH_FILE are checked. Any slash or backslash, and the names "."
        // and "..", are refused.
        if (text.find_first_of("/\\") != std::string_view::npos || text == "." || text == "..") {
            fail(field, "not a plain file name");
        }
    }

    std::string& mError;
};

// Relations between fields, each named by the field that breaks it.
bool crossChecks(const ModelCfg& c, FieldReader& r) {
    // perSource and sourceFields are matched by index, so a value and its field name must stay in
    // the same position in both arrays.
    const int perSource[kSourceCount] = {c.mOPT_INPUT_CHANNEL_NUMBER, c.mCOAX_INPUT_CHANNEL_NUMBER,
                                         c.mBT_INPUT_CHANNEL_NUMBER,  c.mAUX_INPUT_CHANNEL_NUMBER,
                                         c.mLOW_INPUT_CHANNEL_NUMBER, c.mHI_INPUT_CHANNEL_NUMBER,
                                         c.mDMP_INPUT_CHANNEL_NUMBER, c.mUDP_INPUT_CHANNEL_NUMBER,
                                         c.mSCP_INPUT_CHANNEL_NUMBER, c.mA2B_INPUT_CHANNEL_NUMBER};
    const char* sourceFields[kSourceCount] = {"mOPT_INPUT_CHANNEL_NUMBER", "mCOAX_INPUT_CHANNEL_NUMBER",
                                              "mBT_INPUT_CHANNEL_NUMBER",  "mAUX_INPUT_CHANNEL_NUMBER",
                                              "mLOW_INPUT_CHANNEL_NUMBER", "mHI_INPUT_CHANNEL_NUMBER",
                                              "mDMP_INPUT_CHANNEL_NUMBER", "mUDP_INPUT_CHANNEL_NUMBER",
                                              "mSCP_INPUT_CHANNEL_NUMBER", "mA2B_INPUT_CHANNEL_NUMBER"};
    // Returns true when v <= limit; otherwise it records "field: v above limitName (limit)".
    // Example: 8 outputs and mOUT_LINK_NUMBER = 9 give "mOUT_LINK_NUMBER: 9 above
    // mOUT_CHANNEL_NUMBER (8)".
    const auto atMost = [&](const char* field, long long v, const char* limitName, long long limit) {
        return v <= limit ||
               r.fail(field, std::to_string(v) + " above " + limitName + " (" + std::to_string(limit) + ")");
    };
    const int out = c.mOUT_CHANNEL_NUMBER;
    // The && chain stops at the first broken relation, so one field is reported.
    bool ok = atMost("mOUT_LINK_NUMBER", c.mOUT_LINK_NUMBER, "mOUT_CHANNEL_NUMBER", out) &&
              atMost("mAUTO_CAL_CHANNEL_NUM", c.mAUTO_CAL_CHANNEL_NUM, "mOUT_CHANNEL_NUMBER", out) &&
              atMost("mOUT_LINK_STAGE1_NUM", c.mOUT_LINK_STAGE1_NUM, "mOUT_CHANNEL_NUMBER", out) &&
              atMost("mOUT_CHANNEL_MONITOR_NUMBER", c.mOUT_CHANNEL_MONITOR_NUMBER,
                     "the channel slots left by the outputs", kChannelSlots - out) &&
              atMost("mSPLIT_CROSS_SOURCE_MIX_CH", c.mSPLIT_CROSS_SOURCE_MIX_CH,
                     "the input slots left by mMIXER_MAX_INPUT_CH", kInputSlots - c.mMIXER_MAX_INPUT_CH);
    // Each source's channel count is checked against mMAX_INPUT_CHANNEL_NUMBER, stopping at the
    // first source above it.
    for (int s = 0; ok && s < kSourceCount; ++s) {
        ok = atMost(sourceFields[s], perSource[s], "mMAX_INPUT_CHANNEL_NUMBER", c.mMAX_INPUT_CHANNEL_NUMBER);
    }
    // Together these require slider min <= default <= max, plus min <= max for the main volume and
    // the mixer volume.
    ok = ok &&
         atMost("mMAIN_VOLUME_SLIDER_MIN", c.mMAIN_VOLUME_SLIDER_MIN, "mMAIN_VOLUME_SLIDER_MAX",
                c.mMAIN_VOLUME_SLIDER_MAX) &&
         atMost("mMAIN_VOLUME_SLIDER_DEFAULT", c.mMAIN_VOLUME_SLIDER_DEFAULT, "mMAIN_VOLUME_SLIDER_MAX",
                c.mMAIN_VOLUME_SLIDER_MAX) &&
         atMost("mMAIN_VOLUME_SLIDER_MIN", c.mMAIN_VOLUME_SLIDER_MIN, "mMAIN_VOLUME_SLIDER_DEFAULT",
                c.mMAIN_VOLUME_SLIDER_DEFAULT) &&
         atMost("mMAIN_VOLUME_MIN", c.mMAIN_VOLUME_MIN, "mMAIN_VOLUME_MAX", c.mMAIN_VOLUME_MAX) &&
         atMost("mMixerVol_Min", c.mMixerVol_Min, "mMixerVol_Max", c.mMixerVol_Max);
    // The test is strict, so equal values fail: a minimum Q equal to the maximum Q is refused.
    if (ok && !(c.mEQ_FACTOR_MIN < c.mEQ_FACTOR_MAX)) {
        ok = r.fail("mEQ_FACTOR_MIN", "not below mEQ_FACTOR_MAX");
    }
    if (ok) {
        // The capacity check runs only once every relation holds, and its message is filed under
        // the name "record".
        if (const char* problem = modelCapacityProblem(c)) {
            ok = r.fail("record", problem);
        }
    }
    return ok;
}

// Generated from the same field list as ModelCfg, so it always holds exactly the record's fields.
constexpr const char* kFieldNames[] = {
#define NEVRIX_FIELD_NAME(kind, name, n) #name,
    NEVRIX_MODEL_FIELDS(NEVRIX_FIELD_NAME)
#undef NEVRIX_FIELD_NAME
};

bool isFieldName(std::string_view name) {
    return std::any_of(std::begin(kFieldNames), std::end(kFieldNames),
                       [&](const char* f) { return name == f; });
}

// Must agree with the "larger than 256 KiB" refusal text in readModelFolder.
constexpr std::size_t kMaxRecordFileBytes = 256 * 1024;

// Parallel arrays: origins[i] is where records[i] came from.
struct Installed {
    std::vector<ModelCfg> records;
    std::vector<std::string> origins;
};

// Guards gInstalled and the call to useModelTable made while installing.
std::mutex gInstalledLock;
// Every table ever installed stays alive: a reader that took the old span keeps valid records.
std::vector<std::unique_ptr<Installed>> gInstalled;

} // namespace

// Fields appear in macro order, each on its own line indented by two spaces, with a comma before
// every field but the first.
std::string modelRecordJson(const ModelCfg& cfg) {
    std::string out = "{\n";
    bool first = true;
#define NEVRIX_PRINT_FIELD(kind, name, n)                                                                    \
    out += first ? "  \"" #name "\": " : ",\n  \"" #name "\": ";                                             \
    first = false;                                                                                           \
    appendField(out, cfg.name);
    NEVRIX_MODEL_FIELDS(NEVRIX_PRINT_FIELD)
#undef NEVRIX_PRINT_FIELD
    out += "\n}\n";
    return out;
}

// Keys are all checked before any value is read, so an unknown or repeated key is reported ahead
// of a missing or badly formed field.
std::optional<ModelCfg> parseModelRecord(std::string_view json, std::string& error) {
    error.clear();
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(
        cJSON_ParseWithLength(json.data(), json.size()), cJSON_Delete);
    if (!root) {
        error = "not JSON";
        return std::nullopt;
    }
    if (!cJSON_IsObject(root.get())) {
        error = "not a JSON object";
        return std::nullopt;
    }
    FieldReader reader(error);
    std::map<std::string, const cJSON*, std::less<>> items;
    for (const cJSON* item = root->child; item != nullptr; item = item->next) {
        const std::string name = item->string != nullptr ? item->string : "";
        if (!isFieldName(name)) {
            reader.fail(name, "not a field of the model record");
            return std::nullopt;
        }
        // cJSON keeps both members of a repeated key in its child list; the map's emplace catches
        // the second one.
        if (!items.emplace(name, item).second) {
            reader.fail(name, "given twice");
            return std::nullopt;
        }
    }
    // Starts from all zeros; each field is then either overwritten or the record is discarded.
    ModelCfg cfg{};
// Each step is guarded by reader.ok(), so after the first failure no further field is read or
// reported.
#define NEVRIX_READ_FIELD(kind, name, n)                                                                     \
    if (reader.ok()) {                                                                                       \
        const auto found = items.find(#name);                                                                \
        if (found == items.end()) {                                                                          \
            reader.fail(#name, "missing");                                                                   \
        } else {                                                                                             \
            reader.read(found->second, #name, cfg.name);                                                     \
        }                                                                                                    \
    }
    NEVRIX_MODEL_FIELDS(NEVRIX_READ_FIELD)
#undef NEVRIX_READ_FIELD
    if (!reader.ok() || !crossChecks(cfg, reader)) {
        return std::nullopt;
    }
    return cfg;
}

std::string userModelFolder() {
    fs::path dir;
    // Only absolute values are used: a relative XDG_DATA_HOME falls back to HOME, and a relative
    // HOME gives an empty result.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        dir = fs::path(xdg) / "nevrix";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        dir = fs::path(home) / ".local" / "share" / "nevrix";
    } else {
        return {};
    }
    // Only computes the path; nothing is created here.
    return (dir / "models").string();
}

bool addModelRecord(ModelTableLoad& load, const ModelCfg& cfg, std::string origin, std::string& error) {
    for (const ModelRecordEntry& e : load.records) {
        // The first record of an id wins, so built-in records cannot be displaced. A file reusing
        // a built-in id is refused with "... is already the model id of the record built in".
        if (e.cfg.mFwModelID == cfg.mFwModelID) {
            error = "mFwModelID: " + std::to_string(cfg.mFwModelID) +
                    " is already the model id of the record " + e.origin;
            return false;
        }
    }
    load.records.push_back({cfg, std::move(origin)});
    return true;
}

void readModelFolder(const std::string& folder, bool mustExist, ModelTableLoad& load) {
    std::error_code ec;
    // The error_code overloads keep filesystem failures from throwing; a folder that cannot be
    // examined is treated as not a folder.
    if (!fs::is_directory(folder, ec)) {
        if (mustExist) {
            load.refusals.push_back(folder + ": not a folder");
        }
        return;
    }
    std::vector<fs::path> files;
    // Iteration stops at the first error. Files already collected are still read, and the error is
    // added as one refusal.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The extension must be exactly ".json" and the entry a regular file.
        if (it->path().extension() == ".json" && it->is_regular_file(ec)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        load.refusals.push_back(folder + ": " + ec.message());
    }
    // Sorting makes load order, and so which file wins a repeated model id, independent of
    // directory order.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        std::string text;
        std::string error;
        if (const FileIoResult read = readWholeFile(path.string(), text, kMaxRecordFileBytes); !read) {
            error = read.error == FileIoError::TooLarge ? "larger than 256 KiB"
                                                        : "cannot be read: " + read.detail;
        } else if (const auto cfg = parseModelRecord(text, error)) {
            // A refused duplicate leaves its reason in `error`, which the check below then turns
            // into a refusal line.
            addModelRecord(load, *cfg, path.string(), error);
        }
        if (!error.empty()) {
            // Refusal format: the path, then "field: why", then "; skipped".
            load.refusals.push_back(path.string() + ": " + error + "; skipped");
        }
    }
}

ModelTableLoad loadModelTable(const std::vector<std::string>& extraFolders) {
    ModelTableLoad load;
    // Built-in records go first, so addModelRecord always keeps them.
    for (int i = 0; i < gModelCfgCount; ++i) {
        load.records.push_back({gModelCfg[i], "built in"});
    }
    // Demo texts go through the same parser and duplicate check as files, under "demo models/NAME"
    // origins.
    for (const DemoRecordText& demo : demoModelRecords()) {
        std::string error;
        const std::string origin = std::string("demo models/") + demo.name;
        if (const auto cfg = parseModelRecord(demo.json, error)) {
            addModelRecord(load, *cfg, origin, error);
        }
        if (!error.empty()) {
            load.refusals.push_back(origin + ": " + error + "; skipped");
        }
    }
    if (const std::string user = userModelFolder(); !user.empty()) {
        // The user folder may be absent without comment, while each extra folder must exist.
        readModelFolder(user, false, load);
    }
    for (const std::string& folder : extraFolders) {
        readModelFolder(folder, true, load);
    }
    return load;
}

void installModelTable(const ModelTableLoad& load) {
    // The copy is made before taking the lock, so the lock covers only the switch and the
    // bookkeeping.
    auto table = std::make_unique<Installed>();
    for (const ModelRecordEntry& e : load.records) {
        table->records.push_back(e.cfg);
        table->origins.push_back(e.origin);
    }
    std::lock_guard lock(gInstalledLock);
    // The span refers to the vector inside the heap-held Installed. Moving the unique_ptr into
    // gInstalled, or growing gInstalled, does not move that vector, so the span stays valid.
    useModelTable(table->records);
    gInstalled.push_back(std::move(table));
}

std::string modelRecordOrigin(int index) {
    // Read before the lock. An origin is returned only when the table in use is the data of the
    // most recent install; a table set by useModelTable directly gives "built in".
    const auto table = modelTable();
    std::lock_guard lock(gInstalledLock);
    if (!gInstalled.empty() && gInstalled.back()->records.data() == table.data() && index >= 0 &&
        index < static_cast<int>(gInstalled.back()->origins.size())) {
        return gInstalled.back()->origins[static_cast<std::size_t>(index)];
    }
    return "built in";
}

} // namespace nevrix
