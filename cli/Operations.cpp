/*
 * Holds the table of device operations the command line can call, plus the helpers that find,
 * describe and run them. Each entry is a DspDevice member wrapped by Call, so its parameters are
 * filled from text arguments. An entry's argument string names its arguments in order, and the
 * suffix of each name selects how it is checked: "[]" is a comma list, "$" and "!" are text,
 * anything else is one number. callOperation checks count, syntax and ranges before anything is
 * sent. resolveSecretArguments swaps in a password from a file or standard input, splitShellWords
 * breaks a line into words, and applyModelParams passes the current model's layout to the device.
 */
#include "cli/Operations.h"

#include "app/ModelCfg.h"
#include "cli/ArgumentRanges.h"
#include "cli/OpArgs.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <utility>

namespace nevrix::cli {

using device::DspDevice;

namespace {

// Turns argument k of a call into the operation's parameter type; a bool parameter is the
// `immediately` flag and takes no argument.
template <typename T>
T take(OpArgs& a, std::size_t k, bool immediately);
// A bool parameter is filled from how the command sends, not from the arguments, so k is ignored
// and the argument counter does not advance for it (see kIsFlag).
template <>
bool take<bool>(OpArgs&, std::size_t, bool immediately) {
    return immediately;
}
template <>
int take<int>(OpArgs& a, std::size_t k, bool) {
    return a.i(k);
}
// The int is narrowed by static_cast, so 256 arrives as 0. callOperation runs checkArgumentRanges
// before any take is called.
template <>
std::uint8_t take<std::uint8_t>(OpArgs& a, std::size_t k, bool) {
    return static_cast<std::uint8_t>(a.i(k));
}
template <>
float take<float>(OpArgs& a, std::size_t k, bool) {
    return a.f(k);
}
template <>
std::uint32_t take<std::uint32_t>(OpArgs& a, std::size_t k, bool) {
    return a.u32(k);
}
template <>
std::span<const std::uint8_t> take<std::span<const std::uint8_t>>(OpArgs& a, std::size_t k, bool) {
    return a.u8s(k);
}
template <>
std::span<const std::uint16_t> take<std::span<const std::uint16_t>>(OpArgs& a, std::size_t k, bool) {
    return a.u16s(k);
}
template <>
std::span<const std::uint32_t> take<std::span<const std::uint32_t>>(OpArgs& a, std::size_t k, bool) {
    return a.u32s(k);
}
template <>
std::span<const int> take<std::span<const int>>(OpArgs& a, std::size_t k, bool) {
    return a.ints(k);
}
template <>
std::span<const float> take<std::span<const float>>(OpArgs& a, std::size_t k, bool) {
    return a.floats(k);
}
template <>
std::span<const device::ChannelPair> take<std::span<const device::ChannelPair>>(OpArgs& a, std::size_t k,
                                                                                bool) {
    return a.pairs(k);
}
template <>
std::span<const device::Compressor2Setting>
take<std::span<const device::Compressor2Setting>>(OpArgs& a, std::size_t k, bool) {
    return a.compressors(k);
}

// FlagArg: the operation's bool is a byte the device gets (the save flag of SaveScene), taken from
// the arguments as 0 or 1 rather than from how the command sends.
template <auto F, bool FlagArg>
struct Call;

// Matches a DspDevice member that returns bool and unpacks its parameter types P, so takeParam can
// read each one.
template <typename... P, bool (DspDevice::*F)(P...), bool FlagArg>
struct Call<F, FlagArg> {
    // A std::array rather than a plain one: clang does not read a static array member of a class
    // template in a constant expression before the array's bound is known.
    static constexpr std::array<bool, sizeof...(P) + 1> kIsFlag{
        (!FlagArg && std::is_same_v<std::decay_t<P>, bool>)..., false};
    // Argument number of each parameter (flags skipped).
    static constexpr auto kIndex = [] {
        // Example: for parameters (int, span, bool), kIsFlag is {false, false, true, false},
        // giving kIndex {0, 1, 2} and a kArity of 2; the bool's index is never read, because
        // take<bool> ignores it. The trailing false of kIsFlag only pads the array and is never
        // read.
        std::array<std::size_t, sizeof...(P)> out{};
        std::size_t k = 0;
        for (std::size_t i = 0; i < sizeof...(P); ++i) {
            out[i] = k;
            k += kIsFlag[i] ? 0 : 1;
        }
        return out;
    }();
    // The number of text arguments the operation takes, which op stores in the Operation entry.
    static constexpr std::size_t kArity = [] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < sizeof...(P); ++i) {
            n += kIsFlag[i] ? 0 : 1;
        }
        return n;
    }();

    template <std::size_t... I>
    static bool run(DspDevice& d, OpArgs& a, [[maybe_unused]] bool immediately, std::index_sequence<I...>) {
        // Expands one takeParam per parameter, each reading its argument number from kIndex, and
        // passes them all to the member through the pointer F.
        return (d.*F)(takeParam<std::decay_t<P>>(a, kIndex[I], immediately)...);
    }
    template <typename T>
    static T takeParam(OpArgs& a, std::size_t k, bool immediately) {
        // With FlagArg, a bool is a counted argument read as a number, so SaveScene's asWritten of
        // 0 sends false and any nonzero value sends true.
        if constexpr (FlagArg && std::is_same_v<T, bool>) {
            return a.i(k) != 0;
        } else {
            return take<T>(a, k, immediately);
        }
    }
    static bool run(DspDevice& d, OpArgs& a, bool immediately) {
        return run(d, a, immediately, std::index_sequence_for<P...>{});
    }
};

template <auto F, bool FlagArg = false>
constexpr Operation op(const char* name, const char* args) {
    // The entry holds the name, the argument string, the runner and the arity in that order; the
    // runner takes the device, the parsed arguments and the immediately flag.
    return {name, args, &Call<F, FlagArg>::run, Call<F, FlagArg>::kArity};
}

// #NAME turns the member name into the operation name, so the name a user types is exactly the
// DspDevice member's name.
#define NEVRIX_OP(NAME, ARGS) op<&DspDevice::NAME>(#NAME, ARGS)
#define NEVRIX_OP_WITH_FLAG(NAME, ARGS) op<&DspDevice::NAME, true>(#NAME, ARGS)

// Shared argument string of the reads that take a scene, a source and a channel range.
constexpr const char* kRange = "scene source ch chEnd";

// Entries are listed by printOperationUsage and searched by findOperation in this order. Each
// argument string must name exactly the arguments its member takes, apart from a bool flag, since
// callOperation counts names while Call counts parameters.
const Operation kOperations[] = {
    // Single values and fixed layouts.
    NEVRIX_OP(Main_Volume_Ctrl, "gain"),
    NEVRIX_OP(Subwoofer_Volume_Ctrl, "volume"),
    NEVRIX_OP(Mute_Ctrl, "mute"),
    NEVRIX_OP(Source_Switch_Ctrl, "source"),
    NEVRIX_OP(Mix_Source_Switch_Ctrl, "source"),
    NEVRIX_OP(Amp_Mute_Ctrl, "t_mute"),
    NEVRIX_OP(Spk_Ohm_Ctrl, "ohm"),
    NEVRIX_OP(Spk_Ohm13_21_Ctrl, "ohm13 ohm21"),
    NEVRIX_OP(Rem_Out_Ctrl, "remOut1 remOut2"),
    NEVRIX_OP(Noise_Gate_Ctrl, "onoff"),
    NEVRIX_OP(Noise_Gate_Drc_Gain_Ctrl, "index"),
    NEVRIX_OP(Noise_Gate_Threshold_Ctrl, "index"),
    NEVRIX_OP(Input_Ch_Threshold_Ctrl, "threshold"),
    NEVRIX_OP(Speaker_Config_Ctrl, "config"),
    NEVRIX_OP(Remote_CH_Volume_Ctrl, "volume"),
    NEVRIX_OP(Sel_Remote_CH_Ctrl, "sel_ch"),
    NEVRIX_OP(Auto_On_Ctrl, "scene on"),
    NEVRIX_OP(CH_Lock_Ctrl, "scene lock"),
    NEVRIX_OP(IRC_Active_Bypass_Ctrl, "scene bypass"),
    NEVRIX_OP(IRC_Ctrl, "on ircch irc_eqmode"),
    NEVRIX_OP(IRC_Sel_Test_Module, "module"),
    NEVRIX_OP(IRC_Set_Test_Mic, "on"),
    NEVRIX_OP(Mix_Type_Ctrl, "scene source type"),
    NEVRIX_OP(Mix_Type2_Ctrl, "scene source type"),
    NEVRIX_OP(Cross_Source_Mix_Ctrl, "scene source ch vice_source vice_ch vice_gain"),
    NEVRIX_OP(Cross_Source_Mix_Ctrl_CS47048, "scene source ch vice_source vice_ch"),
    NEVRIX_OP(Filter_Ctrl, "scene source ch iFilter freq slope type"),
    NEVRIX_OP(DSP_Bypass_Ctrl, "scene source channel bypass"),
    NEVRIX_OP(CS_Auto_Setting_Ctrl, "block[]"),
    NEVRIX_OP(Factory_Preset_Ctrl, "mode"),
    NEVRIX_OP(Setup_Mode_Ctrl, "mode"),
    NEVRIX_OP(Set_Acc, "delay"),
    NEVRIX_OP(Set_Usb_Power_Pin, "value"),
    NEVRIX_OP(Set_RemOutDelay, "delay"),
    NEVRIX_OP(Set_Power_Off_Time, "ms"),
    NEVRIX_OP(Ktv_Item_Ctrl, "item value"),
    NEVRIX_OP(Set_MemData, "addr data"),
    // Channel ranges.
    NEVRIX_OP(Mute_Ch_Ctrl, "scene source ch chEnd mutes[]"),
    NEVRIX_OP(Phase_Ctrl, "scene source ch chEnd phases[]"),
    NEVRIX_OP(Solo_Ctrl, "scene source ch chEnd solos[]"),
    NEVRIX_OP(PEQ_Bypass_Ctrl, "scene source ch chEnd bypasses[]"),
    NEVRIX_OP(Compressor_Ch_Ctrl, "scene source ch chEnd ons[]"),
    NEVRIX_OP(CH_Type_Ctrl, "scene source ch chEnd types[]"),
    NEVRIX_OP(HPF_Q_Fact_Ctrl, "scene source ch chEnd modes[]"),
    NEVRIX_OP(LPF_Q_Fact_Ctrl, "scene source ch chEnd modes[]"),
    NEVRIX_OP(Mute_Input_Ch_Ctrl, "scene source ch chEnd mutes[]"),
    NEVRIX_OP(Input_Phase_Ctrl, "scene source ch chEnd phases[]"),
    NEVRIX_OP(Input_Trim_Ctrl, "scene source ch chEnd gains[]"),
    NEVRIX_OP(Delay_Ctrl, "scene source ch chEnd delays_ms[]"),
    NEVRIX_OP(Trim_Ctrl, "scene source ch chEnd attenuations_db[]"),
    NEVRIX_OP(Spk_Dist_Ctrl, "scene source ch chEnd distances[]"),
    NEVRIX_OP(Mix_Ch_Ctrl, "scene source ch chEnd masks[]"),
    NEVRIX_OP(Compressor_Ctrl2, "scene source ch chEnd threshold,attack,release[]"),
    // Other layouts.
    NEVRIX_OP(EQ_Ctrl, "scene source ch band freq q gain type"),
    NEVRIX_OP(Input_EQ_Ctrl, "scene source ch band bandEnd freqs[] qs[] gains[]"),
    NEVRIX_OP(CH_Link_Ctrl, "scene link count from,to[]"),
    NEVRIX_OP(CH_Trim_Link_Ctrl, "scene link count from,to[]"),
    NEVRIX_OP(CH_Delay_Link_Ctrl, "scene link count from,to[]"),
    NEVRIX_OP(PEQ_Reset_Ctrl, "scene source count channels[]"),
    NEVRIX_OP(Output_Bridge_Ctrl, "scene source count bridges[]"),
    NEVRIX_OP(Remap_Ch_Ctrl, "scene source outCh inputs[] count"),
    NEVRIX_OP(Input_Mix_Trim_Ctrl, "scene source inCh outCh outChEnd trims[]"),
    NEVRIX_OP(Input_Mix_Trim_Ctrl2, "scene source inCh inChEnd outCh trims[]"),
    NEVRIX_OP(Compressor_Ctrl, "scene source ch bypass threshold ratio attack release knee"),
    // Reads.
    NEVRIX_OP(Get_Source_Config, ""),
    NEVRIX_OP(Get_Source, ""),
    NEVRIX_OP(Get_Main_Volume, ""),
    NEVRIX_OP(Get_Subwoofer_Volume, ""),
    NEVRIX_OP(Get_Mute, ""),
    NEVRIX_OP(Get_Amp_Mute, ""),
    NEVRIX_OP(Get_Mix_Source, ""),
    NEVRIX_OP(Get_Rem_Out, ""),
    NEVRIX_OP(Get_Spk_Ohm, ""),
    NEVRIX_OP(Get_Spk_Ohm13_21, ""),
    NEVRIX_OP(Get_Noise_Gate, ""),
    NEVRIX_OP(Get_Noise_Gate_Gain, ""),
    NEVRIX_OP(Get_Noise_Gate_Threshold, ""),
    NEVRIX_OP(Get_Speaker_Config, ""),
    NEVRIX_OP(Get_Factory_Preset, ""),
    NEVRIX_OP(Get_Setup_Mode, ""),
    NEVRIX_OP(Get_AUTO_ON, ""),
    NEVRIX_OP(Get_Sel_Remote_CH, ""),
    NEVRIX_OP(IRC_Get, ""),
    NEVRIX_OP(IRC_Get_RTA, ""),
    NEVRIX_OP(Get_Delay, kRange),
    NEVRIX_OP(Get_Trim, kRange),
    NEVRIX_OP(Get_Mute_Ch, kRange),
    NEVRIX_OP(Get_Phase, kRange),
    NEVRIX_OP(Get_Mix_Ch, kRange),
    NEVRIX_OP(Get_Remap_Ch, kRange),
    NEVRIX_OP(Get_All_Bypass, kRange),
    NEVRIX_OP(Get_PEQ_Reset, kRange),
    NEVRIX_OP(Get_PEQ_Bypass, kRange),
    NEVRIX_OP(Get_InDistort, kRange),
    NEVRIX_OP(Get_OutDistort, kRange),
    NEVRIX_OP(Get_Compressor_Ch_On, kRange),
    NEVRIX_OP(Get_Mute_Input_Ch, kRange),
    NEVRIX_OP(Get_Phase_Input_Ch, kRange),
    NEVRIX_OP(Get_Filter, kRange),
    NEVRIX_OP(Get_CH_Type, kRange),
    NEVRIX_OP(Get_Ch_Solo, kRange),
    NEVRIX_OP(Get_Input_Trim, kRange),
    NEVRIX_OP(Get_HPF_Q_Fact_Mode, kRange),
    NEVRIX_OP(Get_LPF_Q_Fact_Mode, kRange),
    NEVRIX_OP(Get_Spk_Dist, kRange),
    NEVRIX_OP(Get_Compressor, kRange),
    NEVRIX_OP(Get_Compressor2, kRange),
    NEVRIX_OP(Get_EQ, "scene source ch band bandEnd"),
    NEVRIX_OP(Get_Input_EQ, "scene source ch band bandEnd"),
    NEVRIX_OP(Get_Input_Mix_CH_Trim, "scene source inCh outCh outChEnd"),
    NEVRIX_OP(Get_CH_Link, "scene"),
    NEVRIX_OP(Get_CH_Trim_Link, "scene"),
    NEVRIX_OP(Get_CH_Delay_Link, "scene"),
    NEVRIX_OP(Get_CH_Lock, "scene"),
    NEVRIX_OP(Get_Mix_Type, "scene source"),
    NEVRIX_OP(Get_Mix_Type2, "scene source"),
    NEVRIX_OP(Get_Input_Threshold, "scene source"),
    NEVRIX_OP(Get_Input_Noise, "ch chEnd"),
    NEVRIX_OP(Get_Mix_Source2, "scene source ch"),
    NEVRIX_OP(Get_Mix_Source2_CS47048, "scene source ch"),
    NEVRIX_OP(Get_Ouput_Bridge, "scene source count"),
    NEVRIX_OP(Get_MemData, "addr"),
    NEVRIX_OP(IRC_Get_Distance, "ch chEnd"),
    NEVRIX_OP(IRC_Get_Trim, "ch chEnd"),
    NEVRIX_OP(IRC_Get_Spk_Size, "ch chEnd"),
    NEVRIX_OP(IRC_Get_Spk_Phase, "ch chEnd"),
    NEVRIX_OP(IRC_Get_Spk_Level, "ch chEnd"),
    NEVRIX_OP(IRC_Get_Noise_Level, "ch chEnd"),
    NEVRIX_OP(IRC_Get_EQ, "ch band bandEnd"),
    NEVRIX_OP(IRC_Get_Spectrum, "ch band bandEnd"),
    NEVRIX_OP(Get_Ktv_Item, "item"),
    NEVRIX_OP(Get_Flash_Version, ""),
    NEVRIX_OP(Get_Bootloader_Version, ""),
    NEVRIX_OP(Get_Delay_Power_Off_Time, ""),
    NEVRIX_OP(Get_Acc, ""),
    NEVRIX_OP(Get_Usb_Power_Pin, ""),
    NEVRIX_OP(Get_RemOutDelay, ""),
    NEVRIX_OP(Get_PWD, ""),
    NEVRIX_OP(Get_Mcu_Text, ""),
    NEVRIX_OP(Get_Scene_Name, "scene"),
    NEVRIX_OP(Get_Scene_Id, ""),
    NEVRIX_OP(Get_Scene_Valid, ""),
    NEVRIX_OP(Get_Scene_0D, "scene"),
    NEVRIX_OP(GetSceneProfile, "scene start length"),
    // Connection, scenes and service.
    NEVRIX_OP(Hand_Connect, ""),
    NEVRIX_OP(PC_Connect, "state"),
    NEVRIX_OP_WITH_FLAG(SaveScene, "scene asWritten"),
    NEVRIX_OP(ReadScene, "fromScene toScene"),
    NEVRIX_OP(DeleteScene, "scene"),
    NEVRIX_OP(SetSceneName, "scene name$ length"),
    NEVRIX_OP(SetSceneProfile, "scene start data[] length"),
    NEVRIX_OP(SetPWD, "password! length remark$ remarkLength"),
    NEVRIX_OP(MCU_Reboot_Ctrl, ""),
    NEVRIX_OP(MCU_Factory_Default, ""),
};

#undef NEVRIX_OP

std::vector<std::string> argumentNames(const Operation& op) {
    // Splits the argument string at whitespace, so "threshold,attack,release[]" stays one name and
    // an empty string gives no names.
    std::istringstream in(op.args);
    std::vector<std::string> names;
    for (std::string w; in >> w;) {
        names.push_back(w);
    }
    return names;
}

bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    // The length test comes first, so compare never starts before the beginning of a shorter
    // string.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

std::span<const Operation> operations() {
    return kOperations;
}

const Operation* findOperation(const std::string& name) {
    // A linear search with an exact, case-sensitive match; the first entry with the name wins.
    for (const Operation& op : kOperations) {
        if (name == op.name) {
            return &op;
        }
    }
    return nullptr;
}

std::size_t argumentCount(const Operation& op) {
    // Counts names in the argument string; for an operation with a bool flag parameter, that is
    // one fewer than its parameters.
    return argumentNames(op).size();
}

void printOperationUsage(std::FILE* to, const Operation* op) {
    // A null op prints the whole table instead of one line.
    if (op != nullptr) {
        std::fprintf(to, "usage: %s %s\n", op->name, op->args);
        return;
    }
    std::fprintf(to, "operations (arrays are comma-separated, numbers decimal, 0x.. or real):\n");
    for (const Operation& o : kOperations) {
        std::fprintf(to, "  %s %s\n", o.name, o.args);
    }
}

CallResult callOperation(const Operation& op, DspDevice& link, std::span<const std::string> args,
                         bool immediately, std::FILE* err, const ModelCfg& model) {
    const std::vector<std::string> names = argumentNames(op);
    // The count is checked first, so every args[k] below has a name that decides how it is read.
    if (args.size() != names.size()) {
        std::fprintf(err, "%s takes %zu argument%s, not %zu\n", op.name, names.size(),
                     names.size() == 1 ? "" : "s", args.size());
        printOperationUsage(err, &op);
        return {};
    }
    // Every argument is checked before the operation runs, so a typo sends nothing.
    OpArgs parsed(args);
    for (std::size_t k = 0; k < names.size(); ++k) {
        double number = 0;
        std::vector<double> list;
        // Names ending in $ (text) or ! (password) accept any text, even an empty one. Marking
        // them makes u8s return their bytes rather than parse a number list.
        const bool text = endsWith(names[k], "$") || endsWith(names[k], "!");
        const bool ok = text                       ? true
                        : endsWith(names[k], "[]") ? parseNumberList(args[k], list)
                                                   : parseNumber(args[k], number);
        if (!ok) {
            std::fprintf(err, "%s: argument %s: '%s' is not a %s\n", op.name, names[k].c_str(),
                         args[k].c_str(),
                         endsWith(names[k], "[]") ? "comma-separated list of numbers" : "number");
            printOperationUsage(err, &op);
            return {};
        }
        if (text) {
            parsed.markText(k);
        }
    }
    // checkArgumentRanges sees the names, the raw texts and the model, and may refuse a value that
    // parses; on refusal nothing is sent.
    if (!checkArgumentRanges(op, names, args, model, err)) {
        printOperationUsage(err, &op);
        return {};
    }
    // Only here is the device called. Every earlier return gives a default CallResult, while this
    // one sets its first field true and carries the operation's own result.
    return {true, op.call(link, parsed, immediately)};
}

namespace {

// At most one line of at most this many bytes: a password is a few bytes, and a file that is
// anything else (a device, a FIFO, a huge file) must not be read whole.
constexpr std::size_t kSecretMaxBytes = 256;

// Reads up to a newline or end of file. A line longer than kSecretMaxBytes fails as soon as byte
// 257 arrives, without reading further; a trailing \r counts toward that limit.
bool readSecretLine(std::FILE* in, std::string& out) {
    out.clear();
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        if (out.size() == kSecretMaxBytes) {
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
    // A CRLF line ending leaves a \r, which is dropped so the password does not carry it.
    if (!out.empty() && out.back() == '\r') {
        out.pop_back();
    }
    // An empty file fails, while a file holding only a newline gives an empty password; a last
    // line with no newline still counts.
    return c != EOF || !out.empty();
}

bool readSecretFile(const std::string& path, std::string& out, std::FILE* err) {
    struct stat st {};
    // stat comes before fopen, so a FIFO or device is refused without being opened; opening a FIFO
    // for reading can block.
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(err, "nevrix-cli: cannot read the password file %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(err, "nevrix-cli: the password file %s is not a regular file\n", path.c_str());
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(err, "nevrix-cli: cannot read the password file %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool ok = readSecretLine(f, out);
    // The file is closed before the result is reported, on success and failure alike.
    std::fclose(f);
    if (!ok) {
        std::fprintf(err, "nevrix-cli: the password file %s holds no line of at most %zu bytes\n",
                     path.c_str(), kSecretMaxBytes);
    }
    return ok;
}

} // namespace

bool resolveSecretArguments(const Operation& op, std::vector<std::string>& args, std::FILE* in,
                            std::FILE* err) {
    const std::vector<std::string> names = argumentNames(op);
    // secret holds the index of the first name ending in !, or names.size() when the operation
    // takes no password.
    std::size_t secret = names.size();
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (endsWith(names[k], "!")) {
            secret = k;
            break;
        }
    }
    // Only the first --password-file is handled, and it may appear anywhere among the arguments.
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (args[k] != "--password-file") {
            continue;
        }
        // Refused when the flag has no file name after it, or when the operation has no !
        // argument.
        if (secret == names.size() || k + 1 >= args.size()) {
            std::fprintf(err, "nevrix-cli: --password-file FILE is for an operation that takes a password\n");
            return false;
        }
        std::string value;
        if (!readSecretFile(args[k + 1], value, err)) {
            return false;
        }
        // The flag and its file name are removed, then the password is inserted at the secret's
        // position. For SetPWD, "--password-file p 8 note 4" becomes the password followed by 8,
        // note and 4. std::min keeps the insert inside the vector when too few arguments remain.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(k),
                   args.begin() + static_cast<std::ptrdiff_t>(k) + 2);
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(std::min(secret, args.size())),
                    std::move(value));
        return true;
    }
    // Without the flag, a lone "-" in the password's position is replaced by one line read from
    // in.
    if (secret < args.size() && args[secret] == "-") {
        if (!readSecretLine(in, args[secret])) {
            std::fprintf(err, "nevrix-cli: no password line of at most %zu bytes on standard input\n",
                         kSecretMaxBytes);
            return false;
        }
    }
    return true;
}

// Splits at unquoted whitespace. A double quote toggles quoting and is itself dropped, and there
// are no escapes. any records that a word was started, so a pair of quotes yields an empty word: a
// "b c" "" gives a, b c and an empty word.
std::vector<std::string> splitShellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (any) {
                words.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) {
        words.push_back(word);
    }
    return words;
}

void applyModelParams(DspDevice& link) {
    const ModelCfg& m = currentModel();
    // The input count passed is the model's input channels plus mSPLIT_CROSS_SOURCE_MIX_CH. An EQ
    // factor precision of 3 passes true, and the last flag is always false here.
    link.SetModelParams(m.mFwModelID, m.mOUT_CHANNEL_NUMBER,
                        m.mMAX_INPUT_CHANNEL_NUMBER + m.mSPLIT_CROSS_SOURCE_MIX_CH, m.mSUPPORT_FLOAT_TRIM,
                        m.mEQ_FACTOR_PRECISION == 3, false);
}

} // namespace nevrix::cli
