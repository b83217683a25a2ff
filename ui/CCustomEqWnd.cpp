/*
 * A modal editor for a fixed block of kBands equalizer bands of the current output channel,
 * starting at band kFirstBand. Each row holds frequency, Q and gain edits, a gain slider and an
 * enable option, and a curve plots the sum of the rows. Typed values, slider moves, arrow steps
 * and curve drags all end in storeAndSend, which writes the band into the profile, redraws the
 * curve and sends the band to the device. The enable option silences a band without losing its
 * gain, and the reset and factory buttons overwrite every row after the user confirms. Run builds
 * the window and returns -1 when it cannot be built.
 */
#include "ui/CCustomEqWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ChannelSlot.h"
#include "controller/EditNumbers.h"
#include "controller/EqRules.h"
#include "controller/EqualizerEqView.h"
#include "controller/EqualizerManager.h"
#include "curve/UIEqualizer.h"
#include "dsp/ChannelCurve.h"
#include "kit/KeyText.h"
#include "kit/RefusedMark.h"
#include "kit/UiLoader.h"
#include "ui/CMsgWnd.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <string>

namespace nevrix {

using namespace eqview;

namespace {

// What the notifier reports for the row edits, in the order the arrows walk them.
constexpr const char* kEditRows[] = {"eq_freq_", "eq_q_", "eq_gain_"};

// For example, rowName("eq_gain_", 3) gives "eq_gain_3".
QString rowName(const char* prefix, int i) {
    return QString::fromLatin1(prefix) + QString::number(i);
}

// Maps an edit's name to its row: 0 frequency, 1 Q, 2 gain. Any other name, such as "eq_slider_4",
// gives -1.
int editRowOf(const QString& name) {
    for (int r = 0; r < 3; ++r) {
        if (name.startsWith(QLatin1String(kEditRows[r]))) {
            return r;
        }
    }
    return -1;
}

// The number of decimals is set by the model's Q precision.
QString qText(float q) {
    return QString::number(static_cast<double>(q), 'f', currentModel().mEQ_FACTOR_PRECISION);
}

// Rounds to the nearest tenth, half away from zero: 3.26 becomes 3.3 and -2.25 becomes -2.3.
float tenths(float gain) {
    return static_cast<float>(std::lround(gain * 10.0f)) / 10.0f;
}

// Every band written by applyTable gets this Q.
constexpr float kTableQ = 5.8f;

} // namespace

// Built once on first use; the array's size ties kBands to these twenty entries.
const std::array<CCustomEqWnd::TableBand, CCustomEqWnd::kBands>& CCustomEqWnd::resetTable() {
    // The first twenty third-octave centres, flat.
    static const std::array<TableBand, kBands> table = {
        {{20, 0},  {25, 0},  {31, 0},  {40, 0},   {50, 0},   {63, 0},  {80, 0},
         {100, 0}, {125, 0}, {160, 0}, {200, 0},  {250, 0},  {315, 0}, {400, 0},
         {500, 0}, {630, 0}, {800, 0}, {1000, 0}, {1250, 0}, {1600, 0}}};
    return table;
}

const std::array<CCustomEqWnd::TableBand, CCustomEqWnd::kBands>& CCustomEqWnd::factoryTable() {
    // The maker's tuning; its lowest frequencies lie below what an edit accepts and are sent as
    // they stand.
    static const std::array<TableBand, kBands> table = {
        {{10, 0},  {13, 11}, {16, 12}, {17, 1},   {19, 6},   {21, 8},  {24, 5},
         {27, 4},  {30, 4},  {33, 3},  {100, 3},  {150, 3},  {200, 3}, {130, 3},
         {180, 3}, {230, 2}, {280, 3}, {1000, 0}, {1250, 0}, {1600, 0}}};
    return table;
}

// A frameless, modal tool window.
CCustomEqWnd::CCustomEqWnd(QWidget* owner, EqualizerManager& controller)
    : KitWindow(owner), mCtl(controller) {
    setObjectName(QStringLiteral("CustomEqWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

// The layout and the kBands row copies must exist before any control is looked up by row name. A
// layout without the curve fails the build.
bool CCustomEqWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_CUSTOM_EQ"), error) ||
        !instantiate(QStringLiteral("custom_eq_rows"), QStringLiteral("xml/eq_band.ui"), 0, kBands, error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("CustomEqWnd"));
    mCh = std::clamp(mCtl.profile().currOutChannel, 0, kChannelSlots - 1);
    mCurve = control<UIEqualizer>(QStringLiteral("equalizer"));
    if (mCurve == nullptr) {
        *error = QStringLiteral("the custom EQ window has no curve");
        return false;
    }
    // The curve reports through the window's notifications, with the band in its user data.
    connect(mCurve, &UIEqualizer::notify, this, [this](const QString& type, int band) {
        kit::setUserData(mCurve, QString::number(band));
        notifier().raise(type, mCurve);
    });
    mCurve->SetDragAllDirection(true);
    // Each row is named by its band of the channel, counted from 1 as on the main page.
    for (int i = 0; i < kBands; ++i) {
        if (QWidget* enable = control(rowName("pt_enable_", i))) {
            // Row 0 is labelled kFirstBand + 1.
            kit::setLiteralText(enable, QString::number(kFirstBand + i + 1));
        }
    }

    addModalButtonRoutes();
    auto& table = router().table(QStringLiteral("custom"));
    table
        .on(QStringLiteral("click"), QStringLiteral("minbtn"),
            [this](const kit::Notification&) { showMinimized(); })
        .on(QStringLiteral("click"), QStringLiteral("btn_reset_eq"),
            [this](const kit::Notification&) { SetOutputEqReset(); })
        .on(QStringLiteral("click"), QStringLiteral("btn_reset_custom_eq"),
            [this](const kit::Notification&) { SetOutputEqRestore(); })
        .onPrefix(QStringLiteral("click"), QStringLiteral("pt_enable_"),
                  [this](const kit::Notification& n) { OnEqEnable(n.index); })
        .onPrefix(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("eq_slider_"),
                  [this](const kit::Notification& n) { SetEqSlider(n.index); })
        .on(QStringLiteral("equalizer_eq"), QStringLiteral("equalizer"),
            [this](const kit::Notification& n) { CurveChanged(n.index); });
    // Each of the three edit rows gets the same handlers, with its row number captured once.
    for (const char* prefix : kEditRows) {
        const QString p = QString::fromLatin1(prefix);
        table
            .onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), p,
                      [this, r = editRowOf(p)](const kit::Notification& n) {
                          const bool up = n.type == QLatin1String("valuechangedup");
                          if (r == 0) {
                              SetEqFreqUp(n.index, up);
                          } else if (r == 1) {
                              SetEqQUp(n.index, up);
                          } else {
                              SetEqGainUp(n.index, up);
                          }
                      })
            .onPrefix(QStringLiteral("killfocus"), p,
                      [this](const kit::Notification& n) { SetChEqEdit(n.index); })
            .onPrefix(QStringLiteral("return"), p,
                      [this](const kit::Notification& n) {
                          // The row is committed before the focus moves on, so Return never drops
                          // what was typed.
                          SetChEqEdit(n.index);
                          enterNext(n.name, n.index);
                      })
            .onPrefix(QStringLiteral("valuechangedleft"), p,
                      [this](const kit::Notification& n) { moveFocus(n.name, n.index, -1); })
            .onPrefix(QStringLiteral("valuechangedright"), p,
                      [this](const kit::Notification& n) { moveFocus(n.name, n.index, 1); })
            .onPrefix(QStringLiteral("setfocus"), p, [this](const kit::Notification& n) {
                // Focusing an edit selects its band on the curve.
                if (n.index >= 0 && n.index < kBands) {
                    UpdateEqualizer(n.index);
                }
            });
    }
    // -1 keeps whatever point the curve already has selected.
    UpdateEqualizer(-1);
    showRows();
    return true;
}

// Points into the profile's band array of this channel, offset by kFirstBand. It is null when the
// channel has no bands, when i is outside 0 to kBands-1, or when the slot lies past kEqBandSlots,
// and every caller checks for null.
EqBand* CCustomEqWnd::band(int i) {
    EqBand* bands = mCtl.profile().bands(mCh);
    if (bands == nullptr || i < 0 || i >= kBands || kFirstBand + i >= kEqBandSlots) {
        return nullptr;
    }
    return bands + kFirstBand + i;
}

// The gain limits come from the first slider, whose units are tenths of a dB; a range of -150 to
// 150 gives -15.0 to 15.0. The constants apply when that slider is missing.
float CCustomEqWnd::gainMin() const {
    auto* s = control<QSlider>(QStringLiteral("eq_slider_0"));
    return s != nullptr ? static_cast<float>(s->minimum()) / 10.0f : kEqGainMin;
}

float CCustomEqWnd::gainMax() const {
    auto* s = control<QSlider>(QStringLiteral("eq_slider_0"));
    return s != nullptr ? static_cast<float>(s->maximum()) / 10.0f : kEqGainMax;
}

void CCustomEqWnd::showRow(int i) {
    const EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    for (const char* prefix : {"eq_freq_", "eq_q_", "eq_gain_", "eq_slider_", "pt_enable_"}) {
        if (QWidget* w = control(rowName(prefix, i))) {
            w->setEnabled(true);
        }
    }
    // A disabled band shows 0 dB in its edit and on its slider while its stored gain is kept.
    const float shownGain = b->enable ? b->eqGain : 0.0f;
    setText(control(rowName("eq_freq_", i)), QString::number(b->freq));
    setText(control(rowName("eq_q_", i)), qText(b->eqFactor));
    setText(control(rowName("eq_gain_", i)), gainText(shownGain));
    setSlider(control(rowName("eq_slider_", i)), static_cast<int>(std::lround(shownGain * 10.0f)));
    // The option is checked only for an enabled band with a nonzero gain.
    setChecked(control(rowName("pt_enable_", i)), b->enable && std::fabs(b->eqGain) > 0.001f);
}

void CCustomEqWnd::showRows() {
    for (int i = 0; i < kBands; ++i) {
        showRow(i);
    }
}

void CCustomEqWnd::UpdateEqualizer(int selected) {
    DebugLog("UpdateEqualizer \n");
    QElapsedTimer timer;
    timer.start();
    if (mCurve == nullptr) {
        return;
    }
    // Both crossover sides stay off: the curve is the sum of the twenty bands alone.
    dsp::ChannelSetting setting;
    // Bands missing from the profile stay value-initialised, which means a gain of 0.
    setting.eqSize = kBands;
    std::array<dsp::BandSetting, kBands> table{};
    for (int i = 0; i < kBands; ++i) {
        if (const EqBand* b = band(i)) {
            table[static_cast<std::size_t>(i)] = {b->enable ? b->eqGain : 0.0f, b->eqFactor, b->freq,
                                                  b->enable, b->type};
        }
        setting.bands[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i)];
    }
    dsp::ChannelCurve curve;
    dsp::CalcChannelCurve(setting, curve);
    // A selection outside the band range keeps the curve's current point selected.
    mCurve->SetEqBands(table, selected >= 0 && selected < kBands ? selected : mCurve->currentControlIndex());
    mCurve->setCurEqHpLp(-1, -1);
    const bool shown[] = {true};
    mCurve->SetChannelCurves(std::span(&curve, 1), 0, shown);
    mCurve->update();
    DebugLog("UpdateEqualizer 1 cost time %d ms\n", static_cast<int>(timer.elapsed()));
}

void CCustomEqWnd::sendBand(int i) {
    const EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    // Q, gain and type within what the device takes; the frequency as it stands, since the
    // factory table goes below the edits' lower limit on purpose.
    EqBand v = clampedBand(*b);
    // This replaces the frequency from clampedBand. A factory value of 10 Hz is sent as 10, and
    // only values below 1 or above kEqFreqMax change.
    v.freq = std::clamp(b->freq, 1, kEqFreqMax);
    mCtl.link().EQ_Ctrl(mCtl.profile().editScene, kChannelSettingSource, mCh, kFirstBand + i, v.freq,
                        v.eqFactor, v.enable ? v.eqGain : 0.0f, v.type, false);
}

// Always enables the band. It does not touch the row's edits or slider, so each caller shows the
// values itself, and the option is checked only for a nonzero gain.
void CCustomEqWnd::storeAndSend(int i, int freq, float q, float gain) {
    EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    b->freq = freq;
    b->eqFactor = q;
    b->eqGain = gain;
    b->enable = true;
    setChecked(control(rowName("pt_enable_", i)), std::fabs(gain) > 0.001f);
    UpdateEqualizer(i);
    sendBand(i);
}

void CCustomEqWnd::SetChEqEdit(int i) {
    DebugLog("SetChEqEdit band=%d\n", i);
    const EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    const auto& cfg = currentModel();
    QWidget* freqEdit = control(rowName("eq_freq_", i));
    QWidget* qEdit = control(rowName("eq_q_", i));
    QWidget* gainEdit = control(rowName("eq_gain_", i));
    const auto typedFreq = parseFreqText(text(freqEdit));
    const auto typedQ = parseEditNumber(text(qEdit));
    const auto typedGain = parseEditNumber(text(gainEdit), {"dB"});
    // If any of the three texts fails to parse, nothing of the row is stored.
    if (!typedFreq || !typedQ || !typedGain) {
        // Nothing of the row is taken: it shows the band as stored, and each edit whose text was
        // not a number says so.
        showRow(i);
        for (auto [taken, edit] :
             {std::pair{typedFreq.has_value(), freqEdit}, std::pair{typedQ.has_value(), qEdit},
              std::pair{typedGain.has_value(), gainEdit}}) {
            if (!taken) {
                kit::markRefused(edit);
            }
        }
        return;
    }
    // A frequency outside the limits keeps the band's own; Q and gain are clamped. Every edit
    // then shows what is stored, never the text as typed.
    const int freq = *typedFreq < cfg.mEQ_FREQ_MIN || *typedFreq > kEqFreqMax ? b->freq : *typedFreq;
    const float q = std::clamp(static_cast<float>(*typedQ), cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
    // The gain is clamped and then rounded, so a typed 7.34 is stored as 7.3.
    const float gain = tenths(std::clamp(static_cast<float>(*typedGain), gainMin(), gainMax()));
    setText(freqEdit, QString::number(freq));
    setText(qEdit, qText(q));
    setText(gainEdit, gainText(gain));
    setSlider(control(rowName("eq_slider_", i)), static_cast<int>(std::lround(gain * 10.0f)));
    DebugLog("freqValue(%d) ,qValue(%f) ,gainValue(%.1f)\n", freq, static_cast<double>(q),
             static_cast<double>(gain));
    // An unchanged, enabled band sends nothing. A disabled band with the same values still goes on
    // to storeAndSend, which enables it.
    if (freq == b->freq && std::fabs(q - b->eqFactor) < 0.01f && std::fabs(gain - b->eqGain) < 0.01f &&
        b->enable) {
        return;
    }
    storeAndSend(i, freq, q, gain);
}

void CCustomEqWnd::SetEqSlider(int i) {
    const EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    // The slider position is in tenths of a dB: a position of 35 gives 3.5 dB.
    const int position = sliderValue(control(rowName("eq_slider_", i)), 0);
    DebugLog("on eq silder %ls valuechanged index %d value %d\n", L"eq_slider_", i, position);
    const float gain = static_cast<float>(position) / 10.0f;
    setText(control(rowName("eq_gain_", i)), gainText(gain));
    // Frequency and Q come from the band itself: an edit may hold text that was never committed.
    DebugLog("freqValue(%d) ,qValue(%f) ,gainValue(%.1f)\n", b->freq, static_cast<double>(b->eqFactor),
             static_cast<double>(gain));
    // Always stores the band, which also enables a disabled one.
    storeAndSend(i, b->freq, b->eqFactor, gain);
}

void CCustomEqWnd::focusEdit(const QString& name) {
    if (auto* edit = control<QLineEdit>(name); edit != nullptr && edit->isEnabled()) {
        edit->setFocus();
        // The whole text is selected so that the next keystroke replaces it.
        edit->selectAll();
    }
}

// The stepped value is written into the edit and committed through SetChEqEdit, so the same limits
// and rounding apply as for typing. The edit is focused again after the commit, leaving its text
// selected.
void CCustomEqWnd::SetEqFreqUp(int i, bool up) {
    DebugLog("SetEqFreqUp index(%d) up(%d)\n", i, up ? 1 : 0);
    const EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    const auto& cfg = currentModel();
    // A factory frequency below the lower limit steps up into the range, never down.
    if (!up && b->freq <= cfg.mEQ_FREQ_MIN) {
        return;
    }
    const int next = stepFreq(b->freq, up, cfg.mEQ_FREQ_MIN, cfg.mENABLE_FREQ_ADJUST_SMALL);
    // No change means the step is at the range's end, and nothing is sent.
    if (next == b->freq) {
        return;
    }
    const QString name = rowName("eq_freq_", i);
    focusEdit(name);
    setText(control(name), QString::number(next));
    SetChEqEdit(i);
    focusEdit(name);
}

void CCustomEqWnd::SetEqGainUp(int i, bool up) {
    DebugLog("SetEqGainUp index(%d) up(%d)\n", i, up ? 1 : 0);
    const EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    const float lo = gainMin();
    const float hi = gainMax();
    // The 0.01 tolerance absorbs float error. A gain of 11.95 under a limit of 12 still steps up,
    // and the result is clamped to 12.
    if (up ? b->eqGain >= hi - 0.01f : b->eqGain <= lo + 0.01f) {
        return;
    }
    const QString name = rowName("eq_gain_", i);
    focusEdit(name);
    setText(control(name), gainText(std::clamp(b->eqGain + (up ? 0.1f : -0.1f), lo, hi)));
    SetChEqEdit(i);
    focusEdit(name);
}

void CCustomEqWnd::SetEqQUp(int i, bool up) {
    DebugLog("SetEqQUp index(%d) up(%d)\n", i, up ? 1 : 0);
    const EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    const auto& cfg = currentModel();
    const float next = stepQ(b->eqFactor, up, cfg.mEQ_FACTOR_STEP, cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
    // stepQ returned the same value, so Q is at a limit and nothing is sent.
    if (next == b->eqFactor) {
        return;
    }
    const QString name = rowName("eq_q_", i);
    focusEdit(name);
    setText(control(name), qText(next));
    SetChEqEdit(i);
    focusEdit(name);
}

// There are two cases. An enabled band showing a nonzero gain is disabled and shows 0. A disabled
// band whose stored gain differs from the shown one is enabled and shows its stored gain: a stored
// 4.0 with the slider at 0 sets the slider to 40. In any other case nothing is sent.
void CCustomEqWnd::OnEqEnable(int i) {
    DebugLog("OnEqEnable mEqIndex %d\n", i);
    EqBand* b = band(i);
    if (b == nullptr) {
        return;
    }
    QWidget* slider = control(rowName("eq_slider_", i));
    const float shown = static_cast<float>(sliderValue(slider, 0)) / 10.0f;
    if (b->enable && std::fabs(shown) > 0.001f) {
        // Silenced, not forgotten: the stored gain comes back when the band is enabled again.
        b->enable = false;
        setSlider(slider, 0);
        setText(control(rowName("eq_gain_", i)), gainText(0.0f));
        sendBand(i);
    } else if (!b->enable && std::fabs(b->eqGain - shown) > 0.001f) {
        b->enable = true;
        setSlider(slider, static_cast<int>(std::lround(b->eqGain * 10.0f)));
        setText(control(rowName("eq_gain_", i)), gainText(b->eqGain));
        sendBand(i);
    }
    // The click has toggled the option already; it must show what the band really is.
    setChecked(control(rowName("pt_enable_", i)), b->enable && std::fabs(b->eqGain) > 0.001f);
    UpdateEqualizer(-1);
}

void CCustomEqWnd::CurveChanged(int i) {
    DebugLog("on DUI_MSGTYPE_EQUALIZERCHANGED index %d\n", i);
    DebugLog("%s cmd %d index %d\n", "CCustomEqWnd::EqualizerCallback", 0, i);
    // A drag on this curve is one undo step, as on the main page's.
    const EqualizerManager::UserAction action(mCtl, "custom equalizer " + std::to_string(i));
    const EqBand* b = band(i);
    // The band index is checked against the curve's own count as well as the profile's.
    if (b == nullptr || mCurve == nullptr || i >= mCurve->bandCount()) {
        return;
    }
    // Hovering only selects.
    if (mCurve->captureState() == UIEqualizer::NOT_CAPTURED) {
        return;
    }
    const auto& cfg = currentModel();
    const dsp::BandSetting moved = mCurve->band(i);
    // The comparison is in pixels: a point read back from the plot is only as exact as one pixel.
    const auto axes = mCurve->axes();
    const auto was = axes.bandPoint(b->freq, b->enable ? b->eqGain : 0.0f);
    const auto now = axes.bandPoint(moved.freq, moved.eqGain);
    // A drag that ends on the same pixel with a Q change under one step leaves an enabled band
    // untouched. A disabled band is re-enabled.
    if (was.x == now.x && was.y == now.y && std::fabs(moved.eqFactor - b->eqFactor) < cfg.mEQ_FACTOR_STEP &&
        b->enable) {
        return;
    }
    // Unlike a typed frequency, a dragged frequency is clamped into the range rather than refused.
    const int freq = std::clamp(moved.freq, cfg.mEQ_FREQ_MIN, kEqFreqMax);
    const float q = std::clamp(moved.eqFactor, cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
    const float gain = tenths(std::clamp(moved.eqGain, gainMin(), gainMax()));
    storeAndSend(i, freq, q, gain);
    // All rows are refreshed because storeAndSend leaves the edits as they were.
    showRows();
    focusEdit(rowName("eq_gain_", i));
}

void CCustomEqWnd::applyTable(const std::array<TableBand, kBands>& table) {
    for (int i = 0; i < kBands; ++i) {
        if (EqBand* b = band(i)) {
            const auto& t = table[static_cast<std::size_t>(i)];
            *b = EqBand{t.gain, kTableQ, t.freq, true, 0};
            sendBand(i);
        }
    }
    showRows();
    UpdateEqualizer(-1);
}

void CCustomEqWnd::SetOutputEqReset() {
    DebugLog("on %s\n", "CCustomEqWnd::SetOutputEqReset");
    // Only a result of 1 from the message box applies the table; any other answer leaves the bands
    // unchanged.
    if (CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), QStringLiteral("${reset_all_eq_tips}")) ==
        1) {
        applyTable(resetTable());
    }
}

void CCustomEqWnd::SetOutputEqRestore() {
    DebugLog("on %s\n", "CCustomEqWnd::SetOutputEqRestore");
    if (CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"),
                                QStringLiteral("${restore_all_factory_eq_tips}")) == 1) {
        applyTable(factoryTable());
    }
}

// Moves left or right along a row and wraps at the ends. Right from eq_q_19 goes to eq_gain_0, and
// right from eq_gain_19 goes to eq_freq_0. Left from eq_freq_0 goes to eq_freq_19.
void CCustomEqWnd::moveFocus(const QString& from, int i, int step) {
    int r = editRowOf(from);
    if (r < 0 || i < 0 || i >= kBands) {
        return;
    }
    int next = i + step;
    if (next >= kBands) {
        next = 0;
        r = (r + 1) % 3; // the gain row wraps to the frequency row
    } else if (next < 0) {
        next = kBands - 1;
        if (r == 2) {
            // From the first gain to the last Q, or to the last gain when that Q is disabled.
            QWidget* q = control(rowName("eq_q_", next));
            r = q != nullptr && q->isEnabled() ? 1 : 2;
        } else {
            r = 0;
        }
    }
    focusEdit(rowName(kEditRows[r], next));
}

void CCustomEqWnd::enterNext(const QString& from, int i) {
    const int r = editRowOf(from);
    if (r < 0 || i < 0 || i >= kBands) {
        return;
    }
    // Frequency, then Q, then gain of a band; then the frequency of the next band.
    if (r < 2) {
        focusEdit(rowName(kEditRows[r + 1], i));
    } else {
        // The gain of the last band goes on to the frequency of band 0.
        focusEdit(rowName(kEditRows[0], (i + 1) % kBands));
    }
}

// The window lives on the stack for the whole modal run. A failed build is logged and gives -1;
// otherwise the result of runModal is returned.
int CCustomEqWnd::Run(QWidget* owner, EqualizerManager& controller) {
    CCustomEqWnd wnd(owner, controller);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("custom EQ window: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
