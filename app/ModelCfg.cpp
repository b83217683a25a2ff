/*
 * Defines the built-in model record, checks records against the fixed capacities, and tracks which
 * model table, and which record in it, is current. The table pointer, its size, the current index
 * and the reload flag are atomics shared across threads. useModelTable installs a table and resets
 * the index, while currentModel and findModel read through modelTable. changeModel moves the index
 * and, when the skin differs, asks the main window to close so it can be rebuilt. The remaining
 * helpers derive layout widths and per-source input counts from a record.
 */
#include "app/ModelCfg.h"

#include "app/Capacities.h"
#include "app/DebugLog.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace nevrix {

namespace {

// It is constexpr so the record can fill the constant table and also be checked by static_assert
// at compile time.
constexpr ModelCfg makeBuiltInRecord() {
    ModelCfg c{
        .mFwModelID = 96,
        .mSwModelID = 131,
        .mCheckID = true,
        .mModelName = "NX-1280",
        .mShowName = "NX-1280",
        .mProgramTitle = u"Nevrix NX-1280 DSP Tuner",
        .mSkinPath = u"skin\\nx1280\\",
        .mSkinZipIDR = u"IDR_NX1280",
        .mAppIcon = "Res\\nx1280\\nx1280.ico",
        .mMCU_FILE = u"NX-1280_MCU_UPG.bin",
        .mFLASH_FILE = u"NX-1280_FLASH_UPG.bin",
        .mINNER_FW_MAIN_VER = 1,
        .mINNER_FW_SLAVE_VER = 35,
        .mOUT_CHANNEL_NUMBER = 12,
        .mOUT_LINK_NUMBER = 12,
        .mOPT_INPUT_CHANNEL_NUMBER = 2,
        .mCOAX_INPUT_CHANNEL_NUMBER = 0,
        .mBT_INPUT_CHANNEL_NUMBER = 2,
        .mAUX_INPUT_CHANNEL_NUMBER = 2,
        .mLOW_INPUT_CHANNEL_NUMBER = 0,
        .mHI_INPUT_CHANNEL_NUMBER = 8,
        .mDMP_INPUT_CHANNEL_NUMBER = 0,
        .mUDP_INPUT_CHANNEL_NUMBER = 2,
        .mSCP_INPUT_CHANNEL_NUMBER = 2,
        .mA2B_INPUT_CHANNEL_NUMBER = 0,
        .mMAX_INPUT_CHANNEL_NUMBER = 8,
        .mAUTO_CAL_CHANNEL_NUM = 12,
        .mOUT_CHANNEL_MONITOR_NUMBER = 0,
        .mENABLE_INPUT_MIXER = true,
        .mENABLE_MIXER_BUTTON = true,
        .mENABLE_CROSS_SOURCE_MIX = true,
        .mENABLE_AUTO_CALIBRATION = false,
        .mENABLE_NOISE_THRESHOLD = false,
        .mENABLE_POWEROFF_DELAY = false,
        .mENABLE_DETECT_SUBWOOFER = false,
        .mENABLE_DEFAULT_ENG = true,
        .mFORCE_LANGUAGE_ENG = false,
        .mENABLE_RUSSIA = false,
        .mENABLE_DEUTSCH = false,
        .mENABLE_BODER = true,
        .mENABLE_SOURCE_TICK = true,
        .mENABLE_KTV = false,
        .mENABLE_COMPRESSOR = false,
        .mENABLE_COMPRESSOR2 = false,
        .mENABLE_COMPRESSOR_ON = false,
        .mENABLE_AUTO_ON = false,
        .mENABLE_CS_AUTO = false,
        .mENABLE_CUSTOM_EQ = false,
        .mENABLE_NOISE_SWITCH = false,
        .mENABLE_FORCE_UPDATE = true,
        .mENABLE_AUTO_RETURN = false,
        .mUPDATE_FLASH_FIRST = false,
        .mOnly12dBxPassFilter = false,
        .mHAS_LINK_GROUP = true,
        .mHAS_LINK_SEL_CH_BUTTON = true,
        .mHAS_DELAY_LINK_BUTTON = false,
        .mSHOW_PHASE = true,
        .mNO_BRIDGE_PHASE = false,
        .mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE = false,
        .mSET_PHASE_0_WHEN_UNBRIDGE = false,
        .mCLEAR_MIXER_WHEN_UNBRIDGE = false,
        .mRESET_OUTPUT_DISABLE_BRIDGE = false,
        .mDEFAULT_IS_EMPTIED = false,
        .mSUPPORT_USB_DEVICE_OPTION = true,
        .mSUPPORT_FLOAT_TRIM = true,
        .mSUPPORT_AUX_CROSS_SOURCE_MIXER = true,
        .mENABLE_FREQ_ADJUST_SMALL = false,
        .mENABLE_IRC_TARGET_CURVE = false,
        .mENABLE_FACTORY_TEST = false,
        .mENABLE_DETECT_SUBWOOFER_ONLY = false,
        .mENABLE_3POINT_SPK_IRC = false,
        .mENABLE_TARGET_EQ = false,
        .mENABLE_SPLIT_CROSS_SOURCE_MIX = false,
        .mSPLIT_CROSS_SOURCE_MIX_CH = 0,
        .mMXIER_CMD_FORMAT_CS47048 = false,
        .mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE = false,
        .mFIRST_IN_CH_RUN_ON_DSP2 = 0,
        .mMIXER_HI_LEVEL_LIMIT_CH_NUM = 0,
        .mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF = false,
        .mSUPPORT_HI_LEVEL_CROSS_SOURCE_MIXER = false,
        .mENABLE_VERTICAL_SLIDER = false,
        .mNO_LIMIT_OUTPUT_TYPE_SELECTABLE = false,
        .mEQ_BANDS_COUNT_TYPE = 0,
        .mVOLUME_MAP = true,
        .mCOMPANY_URL = 1,
        .mEQ_TEXT_LINE_GRAY_CURVE_BLUE = false,
        .mCRUVE_FORCE_COLOR = 0,
        .mUSE_FULL_PASS_FILTER_NAME = false,
        .mJIELI_PLATFORM = 1,
        .mHAS_MAIN_DLG_VERSION = 1,
        .mHIDE_FORCE_UPDATE_BOX = 0,
        .mEQ_FREQ_MIN = 20,
        .mOUTPUT_EQ_NUMBER = 31,
        .mEQ_4BANDS_NOT_AJUST = false,
        .mUSE_KORVA_OUTPUT_TYPE = false,
        .mOUTPUT_VISIBLE = true,
        .mUSE_LESS_PERCENT_FOR_WOOFER = true,
        .mLESS_PERCENT = 75,
        .mWOOFER_OFFSET = 4,
        .mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER = false,
        .mMIXER_NO_EXTRA_COLUMN = false,
        .mMIXER_CH_WIDTH = 88,
        .mMIXER_CH_HEIGHT = 72,
        .mMIXER_MAX_INPUT_CH = 8,
        .mMIXER_MAX_OUTPUT_CH = 12,
        .mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = 8,
        .mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER = 12,
        .mLINK_SUB_CH_VOL = false,
        .mLINK_LR_CH_VOL = true,
        .mSELECT_LINK_CHANNEL = false,
        .mLOCK_HIDE = false,
        .mLINK_LR_CH_DELAY = true,
        .mLINK_SEL_CH_DELAY = true,
        .mLINK_CH_VOL_WITH_DELTA = true,
        .mLINK_CH_DELAY_WITH_DELTA = true,
        .mLINK_SELECTED_CH_EQ_WITH_DELTA = true,
        .mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = true,
        .mDEFAULT_LINK_PHASE = false,
        .mDEFAULT_LINK_MUTE = false,
        .mOUT_LINK_STAGE1_NUM = 6,
        .mVOLUME_SHOW_NO_DB = true,
        .mVOLUME_SHOW_NO_OFF = false,
        .mMAIN_VOLUME_SLIDER_MAX = 40,
        .mMAIN_VOLUME_SLIDER_MIN = 0,
        .mMAIN_VOLUME_SLIDER_DEFAULT = 30,
        .mMAIN_VOLUME_VALUE_DIFF_TO_UI = 0,
        .mMAIN_VOLUME_MAX = 6,
        .mMAIN_VOLUME_MIN = -60,
        .mMAX_DELAY_MS = 15.0f,
        .mMAX_DELAY_CM = 519.0f,
        .mMAX_DELAY_INCH = 204.0f,
        .mFLOAT_DELAY = false,
        .mEQ_FACTOR_PRECISION = 3,
        .mEQ_FACTOR_MAX = 28.852f,
        .mEQ_FACTOR_MIN = 0.404f,
        .mEQ_FACTOR_STEP = 0.002f,
        .mChVolumeStep = 5,
        .mChVolumeEditDiff = 6.0f,
        .mAlignTrimTo5 = true,
        .mMixerVol_ShowdB = false,
        .mMixerVol_Max = 100,
        .mMixerVol_Min = 0,
        .mSEND_TOGETHER = false,
        .mNO_MUTE_ON_MAIN_VOL = false,
        .mNOISE_GATE_HAS_TWO_LAYER = false,
        .mUNENABLE_INPUT_ZH = false,
        .mNO_OFF_FOR_ACC = false,
        .mTQ2210E_UI = false,
        .mNO_FW_NEWER_DIALOG = false,
        .mMIN_NOISE_THRESHOLD = -61,
        .mCROSS_SOURCE_MIX_MAX_GAIN = 6,
        .mDEFAULT_MAIN_VOLUME = -5,
        .mDISCONNECT_BUTTON_COLOR = 0xFFFF0000u,
        .mTitleBarSButtonNeedChangeColor = true,
        .mNEED_NIMBUS_FONT = false,
        .mNEED_PER_CH_EQ_PIC = false,
        .mNEED_PER_CH_SPK_PIC = false,
        .mDEFAULT_WINDOW_WIDTH = 1280,
        .mDEFAULT_WINDOW_HEIGHT = 720,
        .mOUT_CH_EQ_BANDS = {},
        .mAlignStr = u"end",
    };
    // Sets every entry of the per-channel EQ band array to 31, the most kEqBandSlots allows, after
    // the designated initialiser left it empty.
    for (auto& bands : c.mOUT_CH_EQ_BANDS) {
        bands = 31;
    }
    return c;
}

constexpr bool inRange(int value, int low, int high) {
    return value >= low && value <= high;
}

// Returns the first broken rule as a message, or nullptr when the record fits. Order matters
// because each count is range-checked before it bounds a later check. For example, the 12 built-in
// outputs are validated before the monitor count is limited to 0..20 (32 - 12), which keeps upper
// bounds from going negative.
constexpr const char* capacityProblem(const ModelCfg& c) {
    if (!inRange(c.mOUT_CHANNEL_NUMBER, 1, kChannelSlots)) {
        return "mOUT_CHANNEL_NUMBER outside 1..32";
    }
    if (!inRange(c.mOUT_CHANNEL_MONITOR_NUMBER, 0, kChannelSlots - c.mOUT_CHANNEL_NUMBER)) {
        return "output and monitor channels exceed 32 slots";
    }
    if (!inRange(c.mOUT_LINK_NUMBER, 0, c.mOUT_CHANNEL_NUMBER)) {
        return "mOUT_LINK_NUMBER exceeds the output channels";
    }
    if (!inRange(c.mOUT_LINK_STAGE1_NUM, 0, c.mOUT_CHANNEL_NUMBER)) {
        return "mOUT_LINK_STAGE1_NUM exceeds the output channels";
    }
    if (!inRange(c.mAUTO_CAL_CHANNEL_NUM, 0, c.mOUT_CHANNEL_NUMBER)) {
        return "mAUTO_CAL_CHANNEL_NUM exceeds the output channels";
    }
    if (!inRange(c.mMAX_INPUT_CHANNEL_NUMBER, 0, kInputSlots)) {
        return "mMAX_INPUT_CHANNEL_NUMBER exceeds 34";
    }
    // Listed in source order 0 to 9, and each count must lie within 0..mMAX_INPUT_CHANNEL_NUMBER.
    // The built-in HI count of 8 just fits its maximum of 8.
    const int perSource[kSourceCount] = {c.mOPT_INPUT_CHANNEL_NUMBER, c.mCOAX_INPUT_CHANNEL_NUMBER,
                                         c.mBT_INPUT_CHANNEL_NUMBER,  c.mAUX_INPUT_CHANNEL_NUMBER,
                                         c.mLOW_INPUT_CHANNEL_NUMBER, c.mHI_INPUT_CHANNEL_NUMBER,
                                         c.mDMP_INPUT_CHANNEL_NUMBER, c.mUDP_INPUT_CHANNEL_NUMBER,
                                         c.mSCP_INPUT_CHANNEL_NUMBER, c.mA2B_INPUT_CHANNEL_NUMBER};
    for (int count : perSource) {
        if (!inRange(count, 0, c.mMAX_INPUT_CHANNEL_NUMBER)) {
            return "a source has more input channels than mMAX_INPUT_CHANNEL_NUMBER";
        }
    }
    // The split cross-source rows share the 34 input slots with the mixer's inputs, so with 8
    // mixer inputs at most 26 split rows fit.
    if (!inRange(c.mMIXER_MAX_INPUT_CH, 0, kInputSlots) ||
        !inRange(c.mSPLIT_CROSS_SOURCE_MIX_CH, 0, kInputSlots - c.mMIXER_MAX_INPUT_CH)) {
        return "mix rows exceed 34 slots";
    }
    if (!inRange(c.mMIXER_MAX_OUTPUT_CH, 0, kChannelSlots)) {
        return "mMIXER_MAX_OUTPUT_CH exceeds 32";
    }
    if (!inRange(c.mOUTPUT_EQ_NUMBER, 1, kEqBandSlots)) {
        return "mOUTPUT_EQ_NUMBER outside 1..31";
    }
    for (int bands : c.mOUT_CH_EQ_BANDS) {
        if (!inRange(bands, 0, kEqBandSlots)) {
            return "an mOUT_CH_EQ_BANDS entry exceeds 31";
        }
    }
    // Only the ordering of each volume range is checked, not the default volume.
    if (c.mMAIN_VOLUME_SLIDER_MIN > c.mMAIN_VOLUME_SLIDER_MAX || c.mMAIN_VOLUME_MIN > c.mMAIN_VOLUME_MAX) {
        return "a volume range is reversed";
    }
    return nullptr;
}

} // namespace

// The extern declaration gives the constexpr array external linkage, which a namespace-scope const
// would otherwise lack.
extern const ModelCfg gModelCfg[];
constexpr ModelCfg gModelCfg[] = {makeBuiltInRecord()};
const int gModelCfgCount = static_cast<int>(std::size(gModelCfg));

// A built-in record that breaks a capacity stops the build instead of failing at run time.
static_assert(capacityProblem(gModelCfg[0]) == nullptr, "the built-in record exceeds a fixed capacity");

std::atomic<int> gModelIndex{0};
// changeModel sets it before sending the close request, and useModelTable clears it.
std::atomic<bool> gReloadPending{false};

namespace {
// Starts as the built-in table. useModelTable stores only the span's pointer, not a copy, so that
// storage must outlive every reader.
std::atomic<const ModelCfg*> gTable{gModelCfg};
std::atomic<int> gTableSize{static_cast<int>(std::size(gModelCfg))};
} // namespace

std::span<const ModelCfg> modelTable() {
    return {gTable.load(std::memory_order_acquire),
            static_cast<std::size_t>(gTableSize.load(std::memory_order_acquire))};
}

// Stores the size before the pointer, both with release ordering to pair with the acquire loads in
// modelTable. The index returns to 0 and any pending reload is dropped.
void useModelTable(std::span<const ModelCfg> table) {
    gTableSize.store(static_cast<int>(table.size()), std::memory_order_release);
    gTable.store(table.data(), std::memory_order_release);
    gModelIndex.store(0);
    gReloadPending.store(false);
}

// Uses the index without a bounds check. changeModel stores only indices inside the table, and
// useModelTable resets the index to 0, which needs a non-empty table.
const ModelCfg& currentModel() {
    const auto table = modelTable();
    const int index = gModelIndex.load(std::memory_order_acquire);
    return table[static_cast<std::size_t>(index)];
}

// Linear search that returns the first record whose firmware id matches, or -1. Every record it
// examines is logged.
int findModel(int fwModelId) {
    const auto table = modelTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        DebugLog("gModelCfg[%d].MODEL_ID = %d\n", static_cast<int>(i), table[i].mFwModelID);
        if (table[i].mFwModelID == fwModelId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Each output beyond the first 12 widens the layout by one strip, up to kOutputSlots - 12 = 22
// strips. 16 outputs give 4 strips, 12 or fewer give 0, and 40 are clamped to 22.
int extraStripsWidth(const ModelCfg& cfg) {
    return std::clamp(cfg.mOUT_CHANNEL_NUMBER - 12, 0, kOutputSlots - 12) * kOutputStripWidth;
}

// Any number of extra strips adds exactly one speaker-column width.
int scrolledStripsWidth(const ModelCfg& cfg) {
    return extraStripsWidth(cfg) > 0 ? kSpeakerColumnWidth : 0;
}

int sourceInputCount(const ModelCfg& cfg, int source) {
    const int counts[kSourceCount] = {cfg.mOPT_INPUT_CHANNEL_NUMBER, cfg.mCOAX_INPUT_CHANNEL_NUMBER,
                                      cfg.mBT_INPUT_CHANNEL_NUMBER,  cfg.mAUX_INPUT_CHANNEL_NUMBER,
                                      cfg.mLOW_INPUT_CHANNEL_NUMBER, cfg.mHI_INPUT_CHANNEL_NUMBER,
                                      cfg.mDMP_INPUT_CHANNEL_NUMBER, cfg.mUDP_INPUT_CHANNEL_NUMBER,
                                      cfg.mSCP_INPUT_CHANNEL_NUMBER, cfg.mA2B_INPUT_CHANNEL_NUMBER};
    // Out-of-range sources and negative counts give 0. With the built-in record, source 5 gives 8
    // and source 1 gives 0.
    return source >= 0 && source < kSourceCount ? std::max(counts[source], 0) : 0;
}

// Returns true only when a reload was requested. An index outside the table, or equal to the
// current one, changes nothing. A record with the same skin path is switched to at once, without a
// reload.
bool changeModel(int index, ReloadTarget* mainWindow) {
    const auto table = modelTable();
    if (index < 0 || index >= static_cast<int>(table.size())) {
        return false;
    }
    const int old = gModelIndex.load();
    if (index == old) {
        return false;
    }
    DebugLog("changeModel %d => %d\n", old, index);
    if (std::u16string_view(table[index].mSkinPath) == std::u16string_view(table[old].mSkinPath)) {
        gModelIndex.store(index);
        return false;
    }
    // Index and flag are stored before the close request goes out, so that the window's close
    // handler and the start-up loop always see the new record.
    gModelIndex.store(index);
    gReloadPending.store(true);
    DebugLog("PostMessage WM_CLOSE with 1\n");
    // Without a window the index and flag are still set, and only the close request is skipped.
    if (mainWindow != nullptr) {
        mainWindow->postCloseForReload();
    }
    return true;
}

// Applies at run time the same checks that static_assert applies to the built-in record.
const char* modelCapacityProblem(const ModelCfg& cfg) {
    return capacityProblem(cfg);
}

} // namespace nevrix
