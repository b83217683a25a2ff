#pragma once

// The small picture of one output channel's EQ in its strip: the channel's response on the same
// axes as the big curve (mEQ_FREQ_MIN .. 20 kHz, +12 .. -18 dB), grey and dashed while the channel's
// EQ is bypassed. It only shows what it is given; the controller refreshes it.

#include "dsp/ChannelCurve.h"

#include <QPointF>
#include <QWidget>

#include <vector>

class CurveThumb : public QWidget {
    Q_OBJECT
public:
    explicit CurveThumb(QWidget* parent = nullptr);

    // The curve as computed (a bypassed channel's bands are already left out of it).
    void setCurve(const nevrix::dsp::ChannelCurve& curve, bool bypassed);
    bool bypassed() const { return mBypassed; }
    // (log10 of the frequency, dB) of every point drawn; empty before the first curve.
    const std::vector<QPointF>& points() const { return mPoints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPointF> mPoints;
    bool mBypassed = false;
};
