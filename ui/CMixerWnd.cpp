/*
 * Runs a modal mixer for one source: a grid of crossings, with input rows and output columns. Each
 * crossing has an enable switch, a level slider and a level edit, and each row also has a phase
 * switch, a second ("vice") source, a gain and a clip lamp. MixerLogic holds the rules and changes
 * the profile and link; this window builds the controls from sub-layouts and turns notifications
 * into MixerLogic calls. mixerReply calls the show* methods to redraw from the profile. Columns
 * and rows are each split into two chunks, so there are up to four pages; bit 0 of a page number
 * picks the column chunk and bit 1 the row chunk. showPage also resizes the window to fit the
 * owner and the screen. Two timers run: one sends throttled levels until none are pending, the
 * other polls the clip flags.
 */
#include "ui/CMixerWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "kit/KeyText.h"
#include "kit/RefusedMark.h"
#include "kit/ScreenDpi.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>

#include <algorithm>

namespace nevrix {

namespace {

using kit::Notification;

// "box_enable_3_1" with prefix "box_enable_" gives output 3, row 1.
bool crossingOf(const QString& name, const QString& prefix, int& out, int& row) {
    // The text after the prefix must split into exactly two parts: "3_1" gives ["3","1"], while
    // "3" or "3_1_2" gives false. out and row are written even on failure (toInt gives 0), so
    // callers use them only when true is returned.
    const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('_'));
    if (parts.size() != 2) {
        return false;
    }
    bool okOut = false;
    bool okRow = false;
    out = parts[0].toInt(&okOut);
    row = parts[1].toInt(&okRow);
    return okOut && okRow;
}

bool checkedOf(const Notification& n) {
    // A null sender or one that is not a button reads as unchecked.
    auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
    return b != nullptr && b->isChecked();
}

void setChecked(QWidget* w, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setChecked(on);
    }
}

// A clip lamp: red while the device reports clipping, green otherwise.
void showLamp(QWidget* lamp, bool clip) {
    lamp->setProperty("nxclip", clip);
    lamp->setStyleSheet(clip ? QStringLiteral("color: #e0403a;") : QStringLiteral("color: #3cb44b;"));
}

// The record's cell size in layout pixels, before the screen's scale.
// The narrowest a cell becomes for the window to fit over the page: its switch and a three-digit
// level.
constexpr int kMixerNarrowestCell = 72;

// Each side is kept within 40..400: a record width of 20 becomes 40 and a width of 500 becomes
// 400.
QSize cellSize() {
    const auto& cfg = currentModel();
    return {std::clamp(cfg.mMIXER_CH_WIDTH, 40, 400), std::clamp(cfg.mMIXER_CH_HEIGHT, 40, 400)};
}

// Records with a name area per source give the high-level, low-level, AUX and A2B sources their
// own and the two-channel sources one between them.
QString nameAreaLayout(int source) {
    // Without the per-source flag, every source shares one name-area layout.
    if (!currentModel().mMIXER_SUPPORT_CHANNEL_NAME_AREA_DIFF) {
        return QStringLiteral("xml/channel_name_area.ui");
    }
    switch (source) {
    case kSourceHighLevel:
        return QStringLiteral("xml/channel_name_area_hi_source.ui");
    case kSourceLowLevel:
        return QStringLiteral("xml/channel_name_area_low_source.ui");
    case kSourceAux:
        return QStringLiteral("xml/channel_name_area_aux_source.ui");
    case kSourceA2b:
        return QStringLiteral("xml/channel_name_area_a2b_source.ui");
    default:
        return QStringLiteral("xml/channel_name_area_2ch_source.ui");
    }
}

QString editText(const Notification& n) {
    auto* edit = qobject_cast<QLineEdit*>(n.sender.data());
    // An empty string when the sender is not a line edit.
    return edit != nullptr ? edit->text() : QString();
}

} // namespace

CMixerWnd::CMixerWnd(QWidget* owner, EqualizerManager& controller, int source)
    : KitWindow(owner), mController(controller), mSource(source) {
    setObjectName(QStringLiteral("MixerWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
    // The logic is given this window as its host. The bridge callback captures the controller by
    // reference, which the caller must keep alive longer than this window.
    mLogic = std::make_unique<MixerLogic>(controller.profile(), controller.link(), source, *this,
                                          [&controller](int pair, bool on) {
                                              // The main page's bridge, queued: the link keeps working.
                                              controller.SetBridge(pair, on, true, false);
                                          });
}

CMixerWnd::~CMixerWnd() {
    // The timers are stopped before the flush, so neither fires during teardown. The listener is
    // removed last, so no reply reaches a window that is being destroyed.
    stopTimer(kClipTimer);
    stopTimer(kFlushTimer);
    // What the throttle still holds goes out: the profile already has it.
    mLogic->FlushLevels();
    mController.setMixerListener(nullptr);
}

bool CMixerWnd::create(QString* error) {
    // build uses controls of the main layout, so the layout must load first. Either failure leaves
    // the window unrouted.
    if (!loadLayout(QStringLiteral("XML_MIXER"), error) || !build(error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("MixerWnd"));
    addRoutes();
    showAll();
    showPage(0);
    // The listener is registered only once every control exists and shows the profile, so a reply
    // never finds half-built controls.
    mController.setMixerListener(this);
    // The flush timer stops itself once the logic has nothing pending. startFlushTimer arms it
    // again when levels are next held back.
    handleTimer(kFlushTimer, [this] {
        mLogic->FlushLevels();
        if (!mLogic->levelsPending()) {
            stopTimer(kFlushTimer);
        }
    });
    // The lamps show the flags from the previous request before new ones are asked for, so they
    // trail the device by one period.
    handleTimer(kClipTimer, [this] {
        showClipLamps();
        mLogic->RequestClipFlags();
    });
    // With no inputs there is nothing to poll, so the clip timer is never started.
    if (mLogic->inputs() > 0) {
        setTimer(kClipTimer, kClipMs);
    }
    return true;
}

bool CMixerWnd::build(QString* error) {
    const MixerLogic& m = *mLogic;
    const auto& cfg = currentModel();
    const int cols = m.columns();
    const QSize cellPx = cellSize();
    if (loadSubLayout(QStringLiteral("channel_name_area"), nameAreaLayout(mSource), error) == nullptr) {
        return false;
    }
    // Chunk 0 takes up to one chunk's worth of columns and chunk 1 takes the rest. With 24 columns
    // and a chunk size of 16, chunk 0 is columns 0-15 and chunk 1 is 16-23 (count 8). With 12
    // columns, chunk 1 gets count 0 and is never instantiated.
    mColumnFirst[0] = 0;
    mColumnCount[0] = std::min(m.columnChunkSize(), cols);
    mColumnFirst[1] = mColumnCount[0];
    mColumnCount[1] = cols - mColumnCount[0];
    for (int chunk = 0; chunk < 2; ++chunk) {
        const int first = mColumnFirst[chunk];
        const int count = mColumnCount[chunk];
        // A bridge spans two columns, so bridges are counted in halves. The chunk at first 16 with
        // count 8 gets bridges 8-11.
        if (count > 0 && (!instantiate(QStringLiteral("column_chunk_%1").arg(chunk),
                                       QStringLiteral("xml/mixer_column.ui"), first, count, error) ||
                          !instantiate(QStringLiteral("bridge_chunk_%1").arg(chunk),
                                       QStringLiteral("xml/mixer_bridge.ui"), first / 2, count / 2, error))) {
            return false;
        }
    }
    // Each row's name goes into its row chunk's name strip. The row also gets one line per
    // non-empty column chunk, filled with the cells of that chunk's columns.
    for (int row = 0; row < m.rows(); ++row) {
        const int chunk = m.rowChunkOf(row);
        if (!instantiate(QStringLiteral("name_chunk_%1").arg(chunk), QStringLiteral("xml/mixer_row.ui"), row,
                         1, error)) {
            return false;
        }
        for (int c = 0; c < 2; ++c) {
            if (mColumnCount[c] > 0 &&
                (!instantiateRow(QStringLiteral("row_chunk_%1_%2").arg(chunk).arg(c),
                                 QStringLiteral("xml/mixer_line.ui"), row, c, 1, error) ||
                 !instantiateRow(QStringLiteral("line_%1_%2").arg(c).arg(row),
                                 QStringLiteral("xml/mixer_cell.ui"), row, mColumnFirst[c], mColumnCount[c],
                                 error))) {
                return false;
            }
        }
    }
    const QString key = QString::fromUtf8(sourceKey(mSource));
    if (QWidget* label = control(QStringLiteral("mixer_source"))) {
        kit::setKeyText(label, QStringLiteral("${%1}").arg(key));
    }
    const auto items = m.viceItems();
    // The second-source controls appear only when the logic allows cross-source mixing and the
    // record enables either kind of it.
    const bool viceShown =
        m.crossSource() && (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mENABLE_SPLIT_CROSS_SOURCE_MIX);
    for (int row = 0; row < m.rows(); ++row) {
        const bool active = m.rowActive(row);
        if (QWidget* box = control(QStringLiteral("left_box_%1").arg(row))) {
            box->setFixedHeight(cellPx.height());
            box->setVisible(active);
        }
        for (int c = 0; c < 2; ++c) {
            if (QWidget* line = control(QStringLiteral("line_%1_%2").arg(c).arg(row))) {
                line->setFixedHeight(cellPx.height());
                line->setVisible(active);
            }
        }
        if (QWidget* arrow = control(QStringLiteral("arrow_up_%1").arg(row))) {
            arrow->setVisible(row >= cfg.mMIXER_MAX_INPUT_CH);
        }
        if (QWidget* title = control(QStringLiteral("title_label_%1").arg(row))) {
            const int bit = m.rowBit(row);
            QString text;
            // These three titles are plain text, not keys, so they do not follow the language.
            if (cfg.mSwModelID == 47 && mSource == kSourceAux && bit < 3) {
                text =
                    QStringList{QStringLiteral("RCA L"), QStringLiteral("RCA R"), QStringLiteral("BAL")}[bit];
                kit::setLiteralText(title, text);
            } else if (m.inputs() == 2 && bit < 2) {
                kit::setKeyText(title, QStringLiteral("${%1} %2")
                                           .arg(key, bit == 0 ? QStringLiteral("L") : QStringLiteral("R")));
            } else {
                kit::setKeyText(title, QStringLiteral("${%1} %2").arg(key).arg(bit + 1));
            }
        }
        if (auto* combo = control<QComboBox>(QStringLiteral("cmb_csm_vice_source_%1").arg(row))) {
            for (const auto& item : items) {
                // The tag is kept as the item's data in text form, and the itemselect route turns
                // it back into a number for SetVice.
                const QString raw =
                    item.key.empty()
                        ? QStringLiteral("${mixer_none}")
                        : QStringLiteral("${%1} %2").arg(QString::fromStdString(item.key)).arg(item.channel);
                kit::addKeyItem(combo, raw, QString::number(item.tag));
            }
            combo->setVisible(viceShown && row < cfg.mMIXER_MAX_INPUT_CH);
        }
        if (QWidget* gain = control(QStringLiteral("csm_vice_gain_edit_%1").arg(row))) {
            // Unlike the combo, the gain edit needs the plain cross-source flag; the split flag
            // alone does not show it.
            gain->setVisible(viceShown && cfg.mENABLE_CROSS_SOURCE_MIX && row < cfg.mMIXER_MAX_INPUT_CH);
        }
        if (QWidget* second = control(QStringLiteral("second_%1").arg(row))) {
            second->setVisible(viceShown && row < cfg.mMIXER_MAX_INPUT_CH);
        }
        for (int out = 0; out < cols; ++out) {
            if (QWidget* box = cell("box_", out, row)) {
                box->setFixedSize(cellPx);
                box->setVisible(m.columnShown(out));
            }
        }
    }
    for (int out = 0; out < cols; ++out) {
        if (QWidget* column = control(QStringLiteral("column_%1").arg(out))) {
            column->setFixedWidth(cellPx.width());
            column->setVisible(m.columnShown(out));
        }
        if (QWidget* title = control(QStringLiteral("column_title_%1").arg(out))) {
            kit::setLiteralText(title, QStringLiteral("CH%1").arg(out + 1));
        }
    }
    for (int pair = 0; pair < cols / 2; ++pair) {
        if (QWidget* box = control(QStringLiteral("bridge_box_%1").arg(pair))) {
            // A bridge box covers its pair of columns. It is shown when the pair's second column
            // is shown.
            box->setFixedWidth(2 * cellPx.width());
            box->setVisible(m.columnShown(2 * pair + 1));
        }
    }
    if (QWidget* reset = control(QStringLiteral("btn_reset_input"))) {
        reset->setEnabled(m.inputs() > 0);
    }
    if (auto* mode = control<QComboBox>(QStringLiteral("cmb_channel_mode"))) {
        if (MixerLogic::hasChannelMode()) {
            for (int k = 0; k < MixerLogic::kChannelModes; ++k) {
                // Each item's data is its mode number k, in list order, so the selected index is
                // also the mode that the itemselect route passes to SetChannelMode.
                mode->addItem(QStringLiteral("%1CH").arg(MixerLogic::routedCountOfMode(k)), k);
            }
            mode->setCurrentIndex(m.channelMode()); // a program change raises no notification
        }
        mode->setVisible(MixerLogic::hasChannelMode());
    }
    for (int page = 0; page < MixerLogic::kPages; ++page) {
        if (QWidget* button = control(QStringLiteral("block_select_%1").arg(page))) {
            kit::setLiteralText(button, pageText(page));
        }
    }
    if (auto* scroll = control<QScrollArea>(QStringLiteral("mixer_scroll"))) {
        // The page shows the window's own background, not the scroll area's.
        scroll->viewport()->setAutoFillBackground(false);
        scroll->widget()->setAutoFillBackground(false);
    }
    // The DPI is read once here; narrowColumns scales the cell widths with it later.
    mDpi = kit::GetScreenFitDpi();
    scaleLayouts(mDpi);
    return true;
}

// Text appears only for a split that exists. With columns 0-15 in chunk 0 and 12 shown, page 0
// reads "CH1-12". With a row chunk size of 8 and 12 inputs, page 0 adds "IN1-8" and page 2 adds
// "IN9-12".
QString CMixerWnd::pageText(int page) const {
    // "CH9-16", "IN9-16" or both, counted from 1 as the column and row titles are.
    const MixerLogic& m = *mLogic;
    QStringList parts;
    if (m.columnChunkUsed(1)) {
        const int chunk = page & 1;
        const int first = mColumnFirst[chunk];
        // Columns past the shown count are left out, so hidden trailing columns are never counted.
        const int last = std::min(first + mColumnCount[chunk], m.shownColumns());
        parts << QStringLiteral("CH%1-%2").arg(first + 1).arg(last);
    }
    if (m.rowChunkUsed(1)) {
        const int size = m.rowChunkSize();
        const int first = (page >> 1) * size;
        // The second row chunk always runs to the last input; the first is cut at the chunk size
        // or at the input count.
        const int last = page >> 1 ? m.inputs() : std::min(size, m.inputs());
        parts << QStringLiteral("IN%1-%2").arg(first + 1).arg(last);
    }
    return parts.join(QLatin1Char(' '));
}

void CMixerWnd::showPage(int page) {
    const MixerLogic& m = *mLogic;
    // Asking for an unused page changes nothing, and mPage keeps its value.
    if (!m.pageUsed(page)) {
        return;
    }
    mPage = page;
    const int columnChunk = page & 1;
    const int rowChunk = page >> 1;
    for (int chunk = 0; chunk < 2; ++chunk) {
        const bool columnsShown = chunk == columnChunk;
        for (const QString& name : {QStringLiteral("column_chunk_%1"), QStringLiteral("bridge_chunk_%1")}) {
            if (QWidget* w = control(name.arg(chunk))) {
                // A chunk with no columns stays hidden even when its page is chosen.
                w->setVisible(columnsShown && mColumnCount[chunk] > 0);
            }
        }
        if (QWidget* names = control(QStringLiteral("name_chunk_%1").arg(chunk))) {
            names->setVisible(chunk == rowChunk);
        }
        for (int c = 0; c < 2; ++c) {
            if (QWidget* w = control(QStringLiteral("row_chunk_%1_%2").arg(chunk).arg(c))) {
                // A row line is shown only where both its row chunk and its column chunk belong to
                // the page.
                w->setVisible(chunk == rowChunk && c == columnChunk && mColumnCount[c] > 0);
            }
        }
    }
    // A page button is shown only where there is more than one page to choose from.
    int used = 0;
    for (int b = 0; b < MixerLogic::kPages; ++b) {
        used += m.pageUsed(b);
    }
    for (int b = 0; b < MixerLogic::kPages; ++b) {
        if (auto* button = control<QAbstractButton>(QStringLiteral("block_select_%1").arg(b))) {
            button->setVisible(used > 1 && m.pageUsed(b));
            button->setChecked(b == page);
        }
    }
    if (QWidget* box = control(QStringLiteral("block_select_box1"))) {
        box->setVisible(used > 1 && m.rowChunkUsed(1));
    }
    // The window's size depends on what is now visible, so it is fitted again after every change
    // of page.
    fitToScreen();
}

void CMixerWnd::fitToScreen() {
    auto* scroll = control<QScrollArea>(QStringLiteral("mixer_scroll"));
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return;
    }
    QWidget* grid = scroll->widget();
    // Sizes are read before the window is first shown, when a child's change of size does not yet
    // reach the layouts above it: every layout of the window is made anew, innermost first.
    const auto relayout = [this] {
        QList<QWidget*> widgets = findChildren<QWidget*>();
        std::reverse(widgets.begin(), widgets.end());
        // The window comes last, and its top layout is activated so that the new size hints are
        // ready before sizeHint is read.
        widgets << this;
        for (QWidget* w : widgets) {
            if (QLayout* l = w->layout()) {
                l->invalidate();
            }
            w->updateGeometry(); // drops the size the layout above keeps for it
        }
        layout()->activate();
    };
    // The page at its own size: the record's cells, scaled, with hidden rows and columns taken out.
    narrowColumns(0);
    relayout();
    QSize page = grid->sizeHint();
    // The scroll area is pinned to the grid's size so that the window's size hint includes the
    // whole page. The second relayout lets the window see that size.
    scroll->setFixedSize(page);
    relayout();
    QSize whole = sizeHint();
    // No wider than the page it opens over: the columns give up some of their room first.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    // The excess is measured against the owner's top-level window. With no owner, no narrowing is
    // done.
    if (owner != nullptr && whole.width() > owner->width()) {
        narrowColumns(whole.width() - owner->width());
        relayout();
        page = grid->sizeHint();
        scroll->setFixedSize(page);
        relayout();
        whole = sizeHint();
    }
    const QScreen* shown = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    const QRect area = shown != nullptr ? shown->availableGeometry() : QRect();
    DebugLog("mixer page %d x %d, window %d x %d, screen %d x %d\n", page.width(), page.height(),
             whole.width(), whole.height(), area.width(), area.height());
    // An invalid area (no screen found) skips the screen fit.
    if (area.isValid() && (whole.width() > area.width() || whole.height() > area.height())) {
        // Larger than the screen: the page scrolls inside a window that fits. A scroll bar along
        // one side takes room from the other, which is given back where the screen has it.
        const QSize over = whole - area.size();
        const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Example: page 1000x600, window 1100x640, screen 1000x680, bar 15. over is (100,-40), so
        // width becomes 900 and height stays 600. Because width shrank, height becomes min(615,
        // 615 - max(-25,0)) = 615, giving the horizontal bar its room from the spare screen
        // height. Height is not below the page, so width stays 900.
        int width = page.width() - std::max(over.width(), 0);
        int height = page.height() - std::max(over.height(), 0);
        if (width < page.width()) {
            height = std::min(height + bar, page.height() + bar - std::max(over.height() + bar, 0));
        }
        if (height < page.height()) {
            width = std::min(width + bar, page.width() + bar - std::max(over.width() + bar, 0));
        }
        // A screen far smaller than the window could drive the sums negative; they are held at 0.
        scroll->setFixedSize(std::max(width, 0), std::max(height, 0));
        relayout();
    }
    resize(sizeHint());
}

// The excess is spread over the visible columns, rounded up, but no column goes below the
// narrowest width. Example: cell width 120, narrowest 72, excess 100, 12 visible columns: 120 -
// (100+11)/12 = 111. An excess of 0, or no visible column, gives the full width.
void CMixerWnd::narrowColumns(int excess) {
    const int cols = mLogic->columns();
    const int width = kit::scaledToDpi(cellSize().width(), mDpi);
    int shown = 0;
    for (int out = 0; out < cols; ++out) {
        const QWidget* column = control(QStringLiteral("column_%1").arg(out));
        // isVisibleTo counts the columns not hidden in the layout, even before the window itself
        // is shown.
        shown += column != nullptr && column->isVisibleTo(this);
    }
    // A cell keeps room for its switch and a three-digit level.
    const int narrowest = std::min(width, kit::scaledToDpi(kMixerNarrowestCell, mDpi));
    const int narrowed =
        shown > 0 && excess > 0 ? std::max(narrowest, width - (excess + shown - 1) / shown) : width;
    // Hidden columns are resized too, so their width already matches if they are shown later.
    for (int out = 0; out < cols; ++out) {
        if (QWidget* column = control(QStringLiteral("column_%1").arg(out))) {
            column->setFixedWidth(narrowed);
        }
        for (int row = 0; row < mLogic->rows(); ++row) {
            if (QWidget* box = cell("box_", out, row)) {
                box->setFixedWidth(narrowed);
            }
        }
    }
    for (int pair = 0; pair < cols / 2; ++pair) {
        if (QWidget* box = control(QStringLiteral("bridge_box_%1").arg(pair))) {
            box->setFixedWidth(2 * narrowed);
        }
    }
}

// The column comes before the row: cell("box_", 3, 1) names "box_3_1".
QWidget* CMixerWnd::cell(const char* prefix, int out, int row) const {
    return control(QStringLiteral("%1%2_%3").arg(QString::fromUtf8(prefix)).arg(out).arg(row));
}

void CMixerWnd::addRoutes() {
    auto& table = router().table(QStringLiteral("mixer"));
    table.on(QStringLiteral("click"), QStringLiteral("closebtn"), [this](const Notification&) { done(0); });
    table.onPrefix(QStringLiteral("click"), QStringLiteral("block_select_"), [this](const Notification& n) {
        bool ok = false;
        // 13 is the length of "block_select_". A suffix that is not a number is ignored.
        const int page = n.name.mid(13).toInt(&ok);
        if (ok) {
            showPage(page);
        }
    });
    table.on(QStringLiteral("itemselect"), QStringLiteral("cmb_channel_mode"), [this](const Notification& n) {
        // n.item is the combo index, and build filled the items in mode order.
        mLogic->SetChannelMode(n.item);
        // The main page's routing options follow the count too.
        mController.routing().ShowRouting();
    });
    table.on(QStringLiteral("click"), QStringLiteral("btn_reset_input"),
             [this](const Notification&) { mLogic->ResetInputs(); });
    table.onPrefix(QStringLiteral("click"), QStringLiteral("box_enable_"), [this](const Notification& n) {
        int out = 0;
        int row = 0;
        if (crossingOf(n.name, QStringLiteral("box_enable_"), out, row)) {
            // The switch's state after the click is passed, not a toggle of the stored state.
            mLogic->ToggleCrossing(row, out, checkedOf(n));
        }
    });
    table.onPrefix(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("box_volume_"),
                   [this](const Notification& n) {
                       int out = 0;
                       int row = 0;
                       auto* slider = qobject_cast<QSlider*>(n.sender.data());
                       if (slider != nullptr && crossingOf(n.name, QStringLiteral("box_volume_"), out, row)) {
                           // Both a drag and a settled value go through here and are marked as
                           // coming from the slider.
                           mLogic->SetLevel(row, out, slider->value(), MixerLogic::Origin::Slider);
                       }
                   });
    table.onPrefix(
        QStringLiteral("return|killfocus"), QStringLiteral("box_edit_"), [this](const Notification& n) {
            int out = 0;
            int row = 0;
            // A typed level is accepted only on an active row.
            if (crossingOf(n.name, QStringLiteral("box_edit_"), out, row) && mLogic->rowActive(row)) {
                mLogic->TypeLevel(row, out, editText(n).toStdString());
            }
        });
    table.onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("box_edit_"),
                   [this](const Notification& n) {
                       int out = 0;
                       int row = 0;
                       if (crossingOf(n.name, QStringLiteral("box_edit_"), out, row)) {
                           mLogic->StepLevel(row, out, n.type == QLatin1String("valuechangedup") ? 1 : -1);
                       }
                   });
    table.onPrefix(QStringLiteral("valuechangedleft|valuechangedright"), QStringLiteral("box_edit_"),
                   [this](const Notification& n) {
                       int out = 0;
                       int row = 0;
                       if (crossingOf(n.name, QStringLiteral("box_edit_"), out, row)) {
                           moveEditFocus(row, out, n.type == QLatin1String("valuechangedright") ? 1 : -1);
                       }
                   });
    table.onPrefix(QStringLiteral("click"), QStringLiteral("in_phase_"),
                   [this](const Notification& n) { mLogic->SetPhase(n.index, checkedOf(n)); });
    table.onPrefix(QStringLiteral("itemselect"), QStringLiteral("cmb_csm_vice_source_"),
                   [this](const Notification& n) {
                       auto* combo = qobject_cast<QComboBox*>(n.sender.data());
                       // A negative item (no selection) is ignored.
                       if (combo != nullptr && n.item >= 0) {
                           mLogic->SetVice(n.index, combo->itemData(n.item).toString().toInt());
                       }
                   });
    table.onPrefix(
        QStringLiteral("return|killfocus"), QStringLiteral("csm_vice_gain_edit_"),
        [this](const Notification& n) { mLogic->TypeViceGain(n.index, editText(n).toStdString()); });
    table.onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("csm_vice_gain_edit_"),
                   [this](const Notification& n) {
                       mLogic->StepViceGain(n.index, n.type == QLatin1String("valuechangedup") ? 1 : -1);
                   });
    table.onPrefix(QStringLiteral("click"), QStringLiteral("ch_bridge_"),
                   [this](const Notification& n) { mLogic->SetBridge(n.index, checkedOf(n)); });
}

void CMixerWnd::showAll() {
    const MixerLogic& m = *mLogic;
    for (int row = 0; row < m.rows(); ++row) {
        for (int out = 0; out < m.columns(); ++out) {
            showCrossing(row, out);
        }
        showPhase(row);
        showVice(row);
    }
    for (int pair = 0; pair < m.columns() / 2; ++pair) {
        showBridge(pair);
    }
    showClipLamps();
}

void CMixerWnd::showCrossing(int row, int out) {
    // A crossing is editable only when its row is active and its column is editable. The switch
    // shows as on only for an active row, a shown column and a level above 0.
    const bool active = mLogic->rowActive(row) && mLogic->columnEditable(out);
    const int level = mLogic->effectiveLevel(row, out);
    if (auto* option = qobject_cast<QAbstractButton*>(cell("box_enable_", out, row))) {
        option->setChecked(mLogic->rowActive(row) && mLogic->columnShown(out) && level > 0);
        option->setEnabled(active);
    }
    if (auto* slider = qobject_cast<QSlider*>(cell("box_volume_", out, row))) {
        // A slider the user is dragging is not moved, so a reply cannot fight the drag.
        if (!slider->isSliderDown()) {
            slider->setValue(level);
        }
        slider->setEnabled(active);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(cell("box_edit_", out, row))) {
        kit::setLiteralText(edit, QString::fromStdString(MixerLogic::levelText(level)));
        edit->setEnabled(active);
    }
}

void CMixerWnd::showPhase(int row) {
    const bool active = mLogic->rowActive(row);
    QWidget* phase = control(QStringLiteral("in_phase_%1").arg(row));
    const int in = mLogic->rowBit(row);
    // Phase is read from the profile for this source. A row bit at or beyond kInputSlots is never
    // read and shows unchecked.
    setChecked(phase, active && in < kInputSlots && mController.profile().inMixPhase[mSource][in] != 0);
    if (phase != nullptr) {
        phase->setEnabled(active);
    }
}

void CMixerWnd::showVice(int row) {
    if (auto* combo = control<QComboBox>(QStringLiteral("cmb_csm_vice_source_%1").arg(row))) {
        const int index = mLogic->viceItemIndex(row);
        // An index outside the combo's items, such as -1, leaves the current choice as it is.
        if (index >= 0 && index < combo->count()) {
            combo->setCurrentIndex(index);
        }
        combo->setEnabled(mLogic->rowActive(row) && mLogic->crossSource());
    }
    if (QWidget* gain = control(QStringLiteral("csm_vice_gain_edit_%1").arg(row))) {
        // The gain is shown with its unit, for example "-6dB".
        kit::setLiteralText(gain, QStringLiteral("%1dB").arg(mLogic->viceGain(row)));
        gain->setEnabled(mLogic->rowActive(row) && mLogic->crossSource());
    }
}

void CMixerWnd::showBridge(int pair) {
    // Only pairs 0 to 15 are read from the profile; any other pair is ignored.
    if (pair >= 0 && pair < 16) {
        setChecked(control(QStringLiteral("ch_bridge_%1").arg(pair)),
                   mController.profile().bridgeOutputs[pair] > 0);
    }
}

void CMixerWnd::focusEdit(int row, int out) {
    // An edit that already has focus is left alone, so its selection and typing are not reset.
    if (auto* edit = qobject_cast<QLineEdit*>(cell("box_edit_", out, row));
        edit != nullptr && !edit->hasFocus()) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    }
}

void CMixerWnd::startFlushTimer() {
    // A running timer is left alone, so repeated calls do not push its next firing back.
    if (!timerActive(kFlushTimer)) {
        setTimer(kFlushTimer, kFlushMs);
    }
}

void CMixerWnd::showRefused(int row, int out) {
    kit::markRefused(cell("box_edit_", out, row));
}

void CMixerWnd::moveEditFocus(int row, int out, int step) {
    // Left and right walk the edits row by row, wrapping at either end of the grid.
    const int cols = mLogic->columns();
    const int rows = mLogic->rows();
    // The walk is bounded by the grid size, so a grid with no active, shown crossing ends without
    // moving the focus. Example with 4 columns and 3 rows: from row 0, column 3, a step of +1 goes
    // to row 1, column 0; from row 0, column 0, a step of -1 goes to row 2, column 3.
    for (int k = 0; k < cols * rows; ++k) {
        out += step;
        if (out >= cols) {
            out = 0;
            row = (row + 1) % rows;
        } else if (out < 0) {
            out = cols - 1;
            row = (row - 1 + rows) % rows;
        }
        if (mLogic->rowActive(row) && mLogic->columnShown(out)) {
            // The walk goes on over the page boundary: the crossing's page comes up.
            const int page = mLogic->columnChunkOf(out) | (mLogic->rowChunkOf(row) << 1);
            if (page != mPage) {
                showPage(page);
            }
            focusEdit(row, out);
            return;
        }
    }
}

void CMixerWnd::showClipLamps() {
    const Profile& p = mController.profile();
    for (int row = 0; row < mLogic->rows(); ++row) {
        if (QWidget* lamp = control(QStringLiteral("in_distort_%1").arg(row))) {
            const int in = mLogic->rowBit(row);
            // Input lamps at or beyond kInputSlots stay green, because the profile is not read for
            // them.
            const bool clip = in < kInputSlots && p.inDistort[mSource][in] != 0;
            showLamp(lamp, clip);
        }
    }
    for (int out = 0; out < mLogic->columns(); ++out) {
        if (QWidget* lamp = control(QStringLiteral("out_distort_%1").arg(out))) {
            const bool clip = p.outDistort[mSource][out] != 0;
            showLamp(lamp, clip);
        }
    }
}

void CMixerWnd::mixerReply(Change change, int source) {
    // Bridges are redrawn whatever the source; every other change is ignored unless it is for this
    // window's source.
    if (change == Change::Bridges) {
        for (int pair = 0; pair < mLogic->columns() / 2; ++pair) {
            showBridge(pair);
        }
        return;
    }
    if (source != mSource) {
        return;
    }
    // A clip change redraws only the lamps. Any other change redraws every crossing, phase, second
    // source and the channel mode.
    if (change == Change::Clip) {
        showClipLamps();
        return;
    }
    for (int row = 0; row < mLogic->rows(); ++row) {
        for (int out = 0; out < mLogic->columns(); ++out) {
            showCrossing(row, out);
        }
        showPhase(row);
        showVice(row);
    }
    if (auto* mode = control<QComboBox>(QStringLiteral("cmb_channel_mode"));
        mode != nullptr && MixerLogic::hasChannelMode()) {
        mode->setCurrentIndex(mLogic->channelMode());
    }
}

// The window lives on the stack for one modal run. Returns -1 when the layout cannot be built;
// otherwise returns the modal result, which is 0 when closebtn is clicked.
int CMixerWnd::Run(QWidget* owner, EqualizerManager& controller, int source) {
    CMixerWnd wnd(owner, controller, source);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("mixer: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
