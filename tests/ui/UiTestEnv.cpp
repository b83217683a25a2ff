#include "UiTestEnv.h"

#include "TempDir.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "kit/Skin.h"
#include "sim/VirtualBus.h"
#include "ui/BuiltInSkin.h"
#include "ui/CMainWnd.h"

#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace nevrix::test {

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        mConfig = std::make_unique<TempDir>();
        setenv("XDG_CONFIG_HOME", mConfig->path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", mConfig->path().c_str(), 1);
        setenv("XDG_DATA_HOME", mConfig->path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "nevrix_ui_tests";
        static char* argv[] = {name, nullptr};
        mApp = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        // Windows of the tests find no device unless a test plugs virtual ones in.
        auto bus = std::make_shared<sim::VirtualBus>();
        CMainWnd::setDeviceLinkSetup({bus, std::make_shared<device::SteadyClock>(), bus});
    }
    void TearDown() override {
        CMainWnd::setDeviceLinkSetup({});
        kit::LanguageTable::instance().clear();
        kit::releaseSkin();
        mApp.reset();
        mConfig.reset();
    }

private:
    std::unique_ptr<TempDir> mConfig;
    std::unique_ptr<QApplication> mApp;
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QByteArray builtInSkinWithDamagedMember(const QString& member) {
    QByteArray data = builtInSkinData();
    const QByteArray name = member.toUtf8();
    // A local header: signature, 14 bytes, compressed size (LE32), uncompressed size, name length
    // (LE16), extra length (LE16), then the name, the extra field and the packed data.
    constexpr qsizetype kHeader = 30;
    for (qsizetype at = data.indexOf(name); at >= kHeader; at = data.indexOf(name, at + 1)) {
        const qsizetype start = at - kHeader;
        if (!data.mid(start, 4).startsWith("PK\x03\x04")) {
            continue;
        }
        const auto byte = [&data](qsizetype i) { return static_cast<quint32>(static_cast<quint8>(data[i])); };
        const quint32 packed =
            byte(start + 18) | byte(start + 19) << 8 | byte(start + 20) << 16 | byte(start + 21) << 24;
        const quint32 extra = byte(start + 28) | byte(start + 29) << 8;
        const qsizetype middle =
            at + name.size() + static_cast<qsizetype>(extra) + static_cast<qsizetype>(packed / 2);
        for (qsizetype i = middle; i < middle + 8; ++i) {
            data[i] = static_cast<char>(data[i] ^ 0x5A);
        }
        return data;
    }
    ADD_FAILURE() << "the built-in skin has no member " << member.toStdString();
    return {};
}

void useBuiltInSkin() {
    QString error;
    ASSERT_TRUE(kit::prepareSkin(builtInSkinData(), builtInSkinPassword(), &error)) << error.toStdString();
    auto& languages = kit::LanguageTable::instance();
    languages.clear();
    ASSERT_TRUE(languages.registerLanguage(QStringLiteral("en"), QStringLiteral("lan/lan_en.xml"), &error));
    ASSERT_TRUE(
        languages.registerLanguage(QStringLiteral("cn_zh"), QStringLiteral("lan/lan_cn.xml"), &error));
    languages.select(QStringLiteral("en"));
}

const char* const kLanguageKeys =
    "adjust_ch_volume all_bypass amp_off amp_on btn_2ohm_spk_13 btn_2ohm_spk_21 btn_2ohm_spk btn_4ohm_spk_13 "
    "btn_4ohm_spk_21 btn_4ohm_spk btn_connected btn_connecting btn_disconnected btn_noise_gate_off "
    "btn_noise_gate_on bypass_all_eq_tips bypass_eq cancel center_full center_tweeter center_woofer center "
    "compensate_eq confirm copy_left_to_right copy_right_to_left default delete_scene delete detect_level "
    "detect_location detect_speaker device_connect_fail device_not_match device_plugout device_reboot "
    "device_status_unnormal dsp_fw_new_tips dsp_is_off emptied empty_output_tips empty exit "
    "factory_default_no_answer factory_default_refused factory_default_tips front_center_all front_left_full "
    "front_left_mid_twee front_left_mid_woof "
    "front_left_midrange front_left_tweeter front_left_woofer front_right_full front_right_mid_twee "
    "front_right_mid_woof front_right_midrange front_right_tweeter front_right_woofer front full "
    "geq_mode_tips "
    "geq_mode inner_fw_version irc_apply_tips irc_applyed irc_canceled irc_completed irc_failed_ch_volume "
    "irc_failed_delay irc_failed_eq irc_failed_level irc_failed_mic irc_failed_speaker irc_failed "
    "irc_option_warning_tips irc_start_tips irc_stoped irc_subwoof_not_test irc_warning_tips "
    "left_subwoofer_freq left_subwoofer left link_tips load_fw_fail load_scene_tips1 load_scene_tips2 "
    "load_scene loading_fw load lock_output_tips mem_refused midrange_tweeter midrange_woofer midrange "
    "mutex_tips "
    "noise_close noise_open not_linkable_tips off peq_mode_tips peq_mode please_plug_out_and_in "
    "please_update_again positive_phase profile_create_error profile_load_error profile_save_ok "
    "read_incomplete rear_center_all rear_left_full rear_left_mid rear_left_tweeter rear_left_woofer "
    "rear_right_full "
    "rear_right_mid rear_right_tweeter rear_right_woofer rear rem_out1_off rem_out1_on rem_out2_off "
    "rem_out2_on "
    "reset_all_eq_tips restore_all_eq_tips restore_all_factory_eq_tips restore_cs_auto restore_eq "
    "reverse_phase "
    "right_subwoofer_freq right_subwoofer right same_name_tips save_as_scene save_scene_ok "
    "save_scene_overwrite "
    "save soft_version software_not_match source_a2b source_aux source_bt source_coax source_dmp source_hi "
    "source_low source_opt source_scp source_udp start_irc_tips start_irc stop subwoofer_freq subwoofer "
    "test_freq_response tips tweeter unlock_output_tips update_check_flash update_check_mcu "
    "update_factory_reboot update_factory update_fail update_finish update_no_file update_ok "
    "update_progress_flash update_progress_mcu update_reboot_flash update_reboot_mcu update_start_flash "
    "update_start_mcu update_tips version woofer";

QStringList shownKeyTexts(const QWidget& root) {
    QStringList found;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(&root)) {
            continue;
        }
        QStringList texts{kit::shownText(w), w->toolTip()};
        if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                texts << combo->itemText(i);
            }
        }
        for (const QString& text : texts) {
            if (text.contains(QLatin1String("${"))) {
                found << w->objectName() + QStringLiteral(": ") + text;
            }
        }
    }
    return found;
}

} // namespace nevrix::test

// Qt is not built with ThreadSanitizer: the raster engine hands parts of a painting to its own
// thread pool and synchronises in uninstrumented code, which the sanitizer would report as races
// of memory calls made inside Qt. Calls from uninstrumented libraries are therefore not checked;
// every access made by our own code still is.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
