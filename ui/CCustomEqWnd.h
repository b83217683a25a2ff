#pragma once

// The custom EQ window (layout "XML_CUSTOM_EQ"): twenty more bands of the channel shown on the
// main page, bands 11 to 30 of its band array, with a curve of their own and one row per band
// built from the band template of the main page. The window keeps no band data: every change is
// stored in the current profile and sent queued at once, for that one channel only.

#include "kit/KitWindow.h"
#include "model/Profile.h"

#include <array>

class UIEqualizer;

namespace nevrix {

class EqualizerManager;

class CCustomEqWnd : public kit::KitWindow {
    Q_OBJECT
public:
    static constexpr int kBands = 20;
    static constexpr int kFirstBand = 11; // band 0 of the window is this band of the channel

    CCustomEqWnd(QWidget* owner, EqualizerManager& controller);
    bool create(QString* error);

    // Runs the window over `owner`: 1 after "confirm_btn", 0 after "closebtn"; nothing is undone.
    static int Run(QWidget* owner, EqualizerManager& controller);

    int channel() const { return mCh; }

    // The operations of the rows (i = 0 … kBands - 1) and of the buttons.
    void SetChEqEdit(int i);
    void SetEqSlider(int i);
    void SetEqFreqUp(int i, bool up);
    void SetEqQUp(int i, bool up);
    void SetEqGainUp(int i, bool up);
    void OnEqEnable(int i);
    void SetOutputEqReset();
    void SetOutputEqRestore();
    void UpdateEqualizer(int selected);
    void CurveChanged(int i);

    // The tables of the two buttons, band by band: frequency and gain (Q 5.8, enabled, peaking).
    struct TableBand {
        int freq;
        float gain;
    };
    static const std::array<TableBand, kBands>& resetTable();
    static const std::array<TableBand, kBands>& factoryTable();

private:
    EqBand* band(int i);
    void showRow(int i);
    void showRows();
    // Stores the values, enables the band, redraws and sends it.
    void storeAndSend(int i, int freq, float q, float gain);
    void sendBand(int i);
    void applyTable(const std::array<TableBand, kBands>& table);
    void focusEdit(const QString& name);
    // Arrow left/right and Enter among the 3 × 20 edits.
    void moveFocus(const QString& from, int i, int step);
    void enterNext(const QString& from, int i);
    float gainMin() const;
    float gainMax() const;

    EqualizerManager& mCtl;
    int mCh = 0;
    UIEqualizer* mCurve = nullptr;
};

} // namespace nevrix
