/*
 * Renders a profile's output channels into an A4 PDF at 300 dpi, with a title and a header line on
 * each page and up to kSheetChannelsPerPage channel blocks below them. writeTuningSheet first
 * checks that the path can be opened, then sets up a QPdfWriter and a QPainter and, page by page,
 * hands each block to drawChannel. drawChannel writes the channel's values and its active EQ bands
 * into the left 45 % of the block and passes the rest to drawCurve, which plots the computed
 * response. All lengths derive from the body font's line height and the painter's viewport, in
 * device pixels.
 */
#include "sheet/TuningSheet.h"

#include "app/ModelCfg.h"
#include "curve/CurveGeometry.h"
#include "model/CurveInput.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace nevrix {

namespace {

constexpr int kDpi = 300;
// Indexed by PassFilter::type; sideText clamps the type to 0..4, so an out-of-range type prints as
// Q1 or Chebyshev instead of reading past the array.
constexpr const char* kPassNames[] = {"Q1", "Butterworth", "Linkwitz-Riley", "Bessel", "Chebyshev"};

// Builds the label from the role's menu key: a key of the form output_menu_a_b becomes "a b"; a
// role without a key prints as "no role".
QString roleText(int type) {
    const char* key = outputTypeMenuKey(type);
    if (key == nullptr) {
        return QStringLiteral("no role");
    }
    // QString::remove drops every occurrence of the prefix, not only a leading one.
    QString s = QString::fromLatin1(key).remove(QStringLiteral("output_menu_"));
    return s.replace(u'_', u' ');
}

QString sideText(const char* name, const PassFilter& f) {
    // The slope counts 6 dB/oct steps, so a slope of 4 prints "24 dB/oct"; zero or a negative
    // slope means the side is off.
    if (f.slope <= 0) {
        return QStringLiteral("%1: off").arg(QLatin1String(name));
    }
    return QStringLiteral("%1: %2 Hz, %3, %4 dB/oct")
        .arg(QLatin1String(name))
        .arg(f.fs)
        .arg(QLatin1String(kPassNames[std::clamp(f.type, 0, 4)]))
        .arg(f.slope * 6);
}

// Centimetres of sound per millisecond, as the model's delay limits relate them.
double cmPerMs() {
    // Either limit at zero or below would make the ratio meaningless, so 34.3 cm/ms (sound at
    // about 343 m/s) is used instead; limits of 20 ms and 686 cm give the same 34.3.
    const auto& cfg = currentModel();
    return cfg.mMAX_DELAY_MS > 0 && cfg.mMAX_DELAY_CM > 0
               ? static_cast<double>(cfg.mMAX_DELAY_CM) / static_cast<double>(cfg.mMAX_DELAY_MS)
               : 34.3;
}

void drawCurve(QPainter& painter, const Profile& p, int ch, const QRect& box) {
    painter.setPen(QPen(Qt::gray, 1));
    painter.drawRect(box);
    // The axes map frequency and gain onto the box's pixel corners; the lowest frequency shown is
    // the model's EQ minimum.
    const curve::CurveAxes axes({box.left(), box.top(), box.right(), box.bottom()},
                                currentModel().mEQ_FREQ_MIN, 100);
    painter.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
    // Decade grid lines, labelled "100", "1k" and "10k".
    for (const int hz : {100, 1000, 10000}) {
        const int x = static_cast<int>(std::lround(axes.freqToX(hz)));
        painter.drawLine(x, box.top(), x, box.bottom());
        painter.drawText(x + 4, box.bottom() - 4,
                         hz >= 1000 ? QStringLiteral("%1k").arg(hz / 1000) : QString::number(hz));
    }
    const int zero = static_cast<int>(std::lround(axes.zeroY()));
    painter.drawLine(box.left(), zero, box.right(), zero);
    painter.drawText(box.left() + 4, zero - 4, QStringLiteral("0 dB"));
    auto curve = std::make_unique<dsp::ChannelCurve>();
    dsp::CalcChannelCurve(channelSettingOf(p, ch), *curve);
    QPainterPath path;
    bool started = false;
    for (int k = 0; k < dsp::kCurvePoints; ++k) {
        const double hz = curve->freq[static_cast<std::size_t>(k)];
        // Points outside the plotted frequency span are skipped; the path begins with moveTo at
        // the first kept point, so skipped points never draw a line from the origin.
        if (hz < axes.freqMin() || hz > curve::kMaxFreqHz) {
            continue;
        }
        // Gains are clamped to the plot's top and bottom so a deep cut or large boost runs along
        // the box edge instead of leaving it.
        const double db =
            std::clamp(curve->magDb[static_cast<std::size_t>(k)], static_cast<double>(curve::kBottomGainDb),
                       static_cast<double>(curve::kTopGainDb));
        const QPointF pt(axes.freqToX(hz), axes.gainToY(db));
        if (started) {
            path.lineTo(pt);
        } else {
            path.moveTo(pt);
            started = true;
        }
    }
    // 4 px at 300 dpi is about a third of a millimetre.
    painter.setPen(QPen(QColor(20, 90, 200), 4));
    painter.drawPath(path);
}

// Layout from the block's top: the heading one line down, seven value lines one line apart, the
// band heading one and a half lines further, band rows below it in up to two columns, and the
// curve to the right of the text area.
void drawChannel(QPainter& painter, const Profile& p, int ch, const QRect& block, int line) {
    const ChannelConfig& c = p.channels[ch];
    painter.setPen(Qt::black);
    QFont bold = painter.font();
    bold.setBold(true);
    // The unbolded font is kept so it can be restored after each heading.
    const QFont normal = painter.font();
    painter.setFont(bold);
    int y = block.top() + line;
    painter.drawText(block.left(), y, QStringLiteral("CH%1  %2").arg(ch + 1).arg(roleText(p.outputs[ch])));
    painter.setFont(normal);
    const QString lines[] = {
        QStringLiteral("level: %1 dB").arg(static_cast<double>(c.gain), 0, 'f', 1),
        QStringLiteral("delay: %1 ms (%2 cm)")
            .arg(static_cast<double>(c.delay), 0, 'f', 3)
            .arg(static_cast<double>(c.delay) * cmPerMs(), 0, 'f', 1),
        QStringLiteral("phase: %1").arg(c.phase ? QStringLiteral("inverted") : QStringLiteral("normal")),
        QStringLiteral("mute: %1").arg(c.mute ? QStringLiteral("on") : QStringLiteral("off")),
        sideText("high-pass", c.crossover.hp),
        sideText("low-pass", c.crossover.lp),
        QStringLiteral("EQ: %1").arg(c.bypass ? QStringLiteral("bypassed") : QStringLiteral("on")),
    };
    for (const QString& text : lines) {
        y += line;
        painter.drawText(block.left(), y, text);
    }
    // The active bands: those that change the sound (an all-pass band changes the phase).
    const int textWidth = block.width() * 45 / 100;
    const EqBand* bands = p.bands(ch);
    // bands may be null; the loop condition then stops at once and the sheet says "no active
    // bands".
    const int n = p.shownBandCount(ch);
    QStringList rows;
    for (int b = 0; bands != nullptr && b < n; ++b) {
        const EqBand& e = bands[b];
        // Disabled bands are skipped, and so are type-0 bands whose gain would print as 0.0 dB;
        // type 1 is listed as all-pass without a gain, any other type with its gain.
        if (!e.enable || (e.type == 0 && std::fabs(e.eqGain) < 0.05f)) {
            continue;
        }
        rows << (e.type == 1 ? QStringLiteral("%1  %2 Hz  all-pass  Q %3")
                                   .arg(b + 1)
                                   .arg(e.freq)
                                   .arg(static_cast<double>(e.eqFactor), 0, 'g', 4)
                             : QStringLiteral("%1  %2 Hz  %3 dB  Q %4")
                                   .arg(b + 1)
                                   .arg(e.freq)
                                   .arg(static_cast<double>(e.eqGain), 0, 'f', 1)
                                   .arg(static_cast<double>(e.eqFactor), 0, 'g', 4));
    }
    y += line * 3 / 2;
    painter.setFont(bold);
    painter.drawText(block.left(), y,
                     rows.isEmpty() ? QStringLiteral("no active bands")
                                    : QStringLiteral("active bands (band, Fc, gain, Q):"));
    painter.setFont(normal);
    // Two columns under the values; what does not fit is counted, not cut off silently.
    const int rowsPerColumn = std::max(1, (block.bottom() - y) / line - 1);
    const int columnWidth = textWidth / 2;
    for (int i = 0; i < rows.size(); ++i) {
        const int column = i / rowsPerColumn;
        if (column >= 2) {
            painter.drawText(block.left() + columnWidth, block.bottom() - line / 4,
                             QStringLiteral("... and %1 more").arg(rows.size() - i));
            break;
        }
        painter.drawText(block.left() + column * columnWidth, y + (i % rowsPerColumn + 1) * line, rows[i]);
    }
    // The plot starts one line right of the text area, half a line below the block's top, and is
    // one line shorter than the block.
    const QRect plot(block.left() + textWidth + line, block.top() + line / 2,
                     block.width() - textWidth - line, block.height() - line);
    drawCurve(painter, p, ch, plot);
}

} // namespace

bool writeTuningSheet(const Profile& profile, const SheetHeader& header, const QString& path,
                      QString* error) {
    {
        // The probe opens and truncates the file in its own scope, so it is closed again before
        // QPdfWriter opens the same path; an unwritable path thus returns the file system's reason
        // before any PDF is started.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) {
            if (error != nullptr) {
                *error = probe.errorString();
            }
            return false;
        }
    }
    QPdfWriter writer(path);
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // With 12 mm margins the painter's viewport is the printable area, which every position below
    // is measured from.
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Tuning sheet"));
    writer.setCreator(QStringLiteral("Nevrix"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error != nullptr) {
            *error = QStringLiteral("the PDF could not be started");
        }
        return false;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7.5);
    painter.setFont(font);
    // Every vertical distance on the sheet is a multiple or fraction of this height in device
    // pixels.
    const int line = painter.fontMetrics().height();
    const QRect page = painter.viewport();
    // With zero channels tuningSheetPages still returns 1, so the sheet has one page with only its
    // header.
    const int channels = std::clamp(profile.outChannelCount, 0, kChannelSlots);
    const int pages = tuningSheetPages(channels);
    const int headerHeight = line * 4;
    // The page below the four-line header is split into equal blocks; each block is drawn one line
    // shorter, which leaves a gap before the next.
    const int blockHeight = (page.height() - headerHeight) / kSheetChannelsPerPage;
    for (int pg = 0; pg < pages; ++pg) {
        if (pg > 0) {
            // A page is added only before every page after the first; the writer already starts
            // with one.
            writer.newPage();
        }
        QFont title = font;
        title.setPointSizeF(12);
        title.setBold(true);
        painter.setFont(title);
        painter.setPen(Qt::black);
        painter.drawText(page.left(), page.top() + line * 3 / 2, QStringLiteral("Tuning sheet"));
        painter.setFont(font);
        painter.drawText(
            page.left(), page.top() + line * 5 / 2,
            QStringLiteral("device: %1    model: %2    date: %3    page %4 of %5")
                .arg(header.device.isEmpty() ? QStringLiteral("-") : header.device, header.model, header.date)
                .arg(pg + 1)
                .arg(pages));
        for (int k = 0; k < kSheetChannelsPerPage; ++k) {
            // Channels fill pages in order: with 6 channels, page 2 holds channels 4 and 5, then
            // the loop stops.
            const int ch = pg * kSheetChannelsPerPage + k;
            if (ch >= channels) {
                break;
            }
            const QRect block(page.left(), page.top() + headerHeight + k * blockHeight, page.width(),
                              blockHeight - line);
            painter.setPen(QPen(QColor(160, 160, 160), 2));
            painter.drawLine(block.left(), block.top(), block.right(), block.top());
            drawChannel(painter, profile, ch, block, line);
        }
    }
    // end() finishes the PDF; a failure here is reported even though every page was drawn.
    if (!painter.end()) {
        if (error != nullptr) {
            *error = QStringLiteral("the PDF could not be finished");
        }
        return false;
    }
    return true;
}

} // namespace nevrix
