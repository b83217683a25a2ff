#pragma once

// The read-only curve of the calibration window: three families of up to 16 channels each over a
// logarithmic frequency axis and a gain axis of +-20 dB: the measured speaker responses (121
// points, solid), the correction EQ curves (512 points, dashed) and the target curves (512 points,
// solid). Each family has its own visible flags and colours; setting a family never notifies.
//
// The class lives in the global namespace so that its class name is exactly "UIEqualizerAc", the
// name under which layouts create it.

#include <QRgb>
#include <QWidget>

#include <array>
#include <span>
#include <vector>

class UIEqualizerAc : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kTopGainDb = 20;

    enum Family { Speaker = 0, Eq = 1, Target = 2 };

    explicit UIEqualizerAc(QWidget* parent = nullptr);

    // count curves of points (frequency in Hz, level in dB), curve i from freqs[i] and values[i];
    // visible[i] says whether curve i is drawn. A count at or below 0 is ignored; more than 16 are
    // cut to 16. Every slot is cleared first.
    void SetSpeakerCurves(std::span<const std::vector<double>> freqs,
                          std::span<const std::vector<double>> values, int count,
                          std::span<const bool> visible);
    void SetEqCurves(std::span<const std::vector<double>> freqs, std::span<const std::vector<double>> values,
                     int count, std::span<const bool> visible);
    void SetTargetCurves(std::span<const std::vector<double>> freqs,
                         std::span<const std::vector<double>> values, int count,
                         std::span<const bool> visible);

    // What is stored, for the window's tests.
    int curveCount(Family f) const { return mFamilies[f].count; }
    bool curveVisible(Family f, int ch) const;
    const std::vector<double>& curveValues(Family f, int ch) const;

    // Takes the text attributes the layout may give (align, valign, font, textcolor, ...); they
    // are accepted and kept, the plot draws no text of its own. False for a name it does not know.
    bool setMarkupAttribute(const QString& name, const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct FamilyStore {
        int count = 0;
        std::array<std::vector<double>, kMaxChannels> freqs;
        std::array<std::vector<double>, kMaxChannels> values;
        std::array<bool, kMaxChannels> visible{};
    };
    void set(Family f, std::span<const std::vector<double>> freqs,
             std::span<const std::vector<double>> values, int count, std::span<const bool> visible);
    double xOf(double hz) const;
    double yOf(double db) const;

    std::array<FamilyStore, 3> mFamilies;
};
