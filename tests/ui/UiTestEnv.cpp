#include "UiTestEnv.h"

#include "TempDir.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "kit/Skin.h"
#include "kit/ThemeColors.h"
#include "sim/VirtualBus.h"
#include "ui/BuiltInSkin.h"
#include "ui/CMainWnd.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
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

namespace {

// The texts a control shows, the width its style gives them, and whether they are clipped to it
// in height as well (edits, combo boxes and styled buttons clip; labels and check boxes draw over
// their padding up to their own edge). Empty for controls whose text is drawn some other way
// (pictures, rich text).
struct TextRoom {
    QStringList texts;
    QRect room;
    bool clipsHeight = false;
    bool wraps = false;
};

TextRoom textRoomOf(const QWidget* w) {
    QStyle* style = w->style();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (!label->pixmap().isNull() || label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
            return {};
        }
        const int m = label->margin();
        return {{label->text()}, label->contentsRect().adjusted(m, m, -m, -m), false, label->wordWrap()};
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        // A selected switch draws its text itself, over the whole button.
        if (const auto* sb = qobject_cast<const kit::CSButtonUI*>(w); sb != nullptr && sb->isSelected()) {
            return {{button->text()}, button->rect()};
        }
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        if (!button->icon().isNull()) {
            room.setLeft(room.left() + button->iconSize().width() + 4);
        }
        return {{button->text()}, room, true};
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        opt.text = box->text();
        return {{box->text()}, style->subElementRect(QStyle::SE_CheckBoxContents, &opt, box)};
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        const QMargins margins = edit->textMargins();
        // A line edit keeps two pixels on each side of its text.
        const QRect room =
            style->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                .adjusted(margins.left() + 2, margins.top(), -margins.right() - 2, -margins.bottom());
        return {{edit->text()}, room, true};
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        // The label of a closed combo box keeps a pixel on each side.
        return {items,
                style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
                    .adjusted(1, 0, -1, 0),
                true};
    }
    return {};
}

// The part of `w` that its parents up to `root` leave visible, in w's coordinates. What a scroll
// area hides is there to be scrolled to, so unless `scrolled` the walk stops at the scrolled
// content.
QRect unclipped(const QWidget* w, const QWidget& root, bool scrolled = false) {
    QRect r = w->rect();
    for (const QWidget* p = w; p != &root && p->parentWidget() != nullptr; p = p->parentWidget()) {
        const QWidget* parent = p->parentWidget();
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            !scrolled && area != nullptr && area->viewport() == parent) {
            break;
        }
        r &= QRect(w->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    return r;
}

} // namespace

QStringList clippedTexts(const QWidget& root) {
    QStringList found;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(&root)) {
            continue;
        }
        const TextRoom t = textRoomOf(w);
        const QRect shown = unclipped(w, root);
        // Across, the text keeps to its room; up and down, its letters keep inside the control (or
        // inside the room, for controls that clip to it), less a frame's pixel.
        const int width = (t.room & shown).width();
        const int height = (t.clipsHeight ? (t.room & shown) : shown.adjusted(0, 1, 0, -1)).height();
        const QFontMetrics fm(w->font());
        for (QString text : t.texts) {
            text.remove(QLatin1Char('&'));
            if (text.trimmed().isEmpty()) {
                continue;
            }
            QSize need;
            if (t.wraps) {
                need = fm.boundingRect(QRect(0, 0, t.room.width(), 1 << 20), Qt::TextWordWrap, text).size();
            } else {
                need = QSize(fm.horizontalAdvance(text), fm.tightBoundingRect(text).height());
            }
            if (need.width() > width || need.height() > height) {
                found << QStringLiteral("%1: %2 (needs %3x%4 px of %5x%6)")
                             .arg(w->objectName(), text)
                             .arg(need.width())
                             .arg(need.height())
                             .arg(width)
                             .arg(height);
            }
        }
    }
    return found;
}

namespace {

QColor mostCommonColour(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

} // namespace

QStringList lowContrastTexts(QWidget& root, double ratio) {
    const QImage picture = root.grab().toImage();
    const auto contrast = [](const QColor& a, const QColor& b) { return kit::contrastRatio(a, b); };
    QStringList found;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(&root) || !w->isEnabled()) {
            continue;
        }
        const TextRoom t = textRoomOf(w);
        const QString text = t.texts.value(qobject_cast<const QComboBox*>(w) != nullptr
                                               ? qobject_cast<const QComboBox*>(w)->currentIndex()
                                               : 0);
        const QRect seen = t.room & unclipped(w, root, true);
        if (text.trimmed().isEmpty() || seen.isEmpty()) {
            continue;
        }
        // As drawn: the background is the colour most of the text's room shows, the text the
        // colour within it that stands out most (the core of the letters).
        const QRect area(w->mapTo(&root, seen.topLeft()), seen.size());
        const QColor back = mostCommonColour(picture, area);
        QColor fore = back;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (const QColor c(picture.pixel(x, y)); contrast(c, back) > contrast(fore, back)) {
                    fore = c;
                }
            }
        }
        if (contrast(fore, back) < ratio) {
            found << QStringLiteral("%1: %2 (%3 on %4, contrast %5)")
                         .arg(w->objectName(), text, fore.name(), back.name())
                         .arg(contrast(fore, back), 0, 'f', 2);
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
