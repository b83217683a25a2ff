#pragma once

// The input mixer of one source (layout "XML_MIXER"): a crossing per input row and output column
// built from templates ("xml/mixer_row.ui", "xml/mixer_cell.ui", "xml/mixer_column.ui",
// "xml/mixer_bridge.ui"), input phases, cross-source partners, bridges and clip lamps. Modal, but
// it never waits for the device: every edit is in the profile and queued when its handler returns,
// and replies that arrive meanwhile refresh it.

#include "controller/EqualizerManager.h"
#include "controller/MixerLogic.h"
#include "kit/KitWindow.h"

#include <memory>

namespace nevrix {

class CMixerWnd : public kit::KitWindow, public MixerView, public MixerListener {
    Q_OBJECT
public:
    static constexpr int kClipTimer = 8193;
    static constexpr int kFlushTimer = 8194;
    static constexpr int kFlushMs = 100;
    static constexpr int kClipMs = 1000;

    CMixerWnd(QWidget* owner, EqualizerManager& controller, int source);
    ~CMixerWnd() override;
    bool create(QString* error);

    MixerLogic& logic() { return *mLogic; }
    // The page shown (block_select_%d) and the scale the layout was built at.
    int page() const { return mPage; }
    int dpi() const { return mDpi; }
    void showPage(int page);

    // Runs the mixer of `source` over owner; -1 when the window cannot be built.
    static int Run(QWidget* owner, EqualizerManager& controller, int source);

    // MixerView
    void showCrossing(int row, int out) override;
    void showPhase(int row) override;
    void showVice(int row) override;
    void showBridge(int pair) override;
    void focusEdit(int row, int out) override;
    void startFlushTimer() override;
    void showRefused(int row, int out) override;

    // MixerListener
    void mixerReply(Change change, int source) override;

private:
    bool build(QString* error);
    void addRoutes();
    void showAll();
    void showClipLamps();
    QString pageText(int page) const;
    // The window at the page's size, or, where that is larger than the screen, at the screen's with
    // the page scrolling inside.
    void fitToScreen();
    // Takes `excess` pixels from the shown columns' width, no further than a cell can give; a
    // column keeps the record's width where `excess` is not positive.
    void narrowColumns(int excess);
    void moveEditFocus(int row, int out, int step);
    QWidget* cell(const char* prefix, int out, int row) const;

    EqualizerManager& mController;
    int mSource;
    std::unique_ptr<MixerLogic> mLogic;
    int mPage = 0;
    int mDpi = 96;
    int mColumnFirst[2] = {};
    int mColumnCount[2] = {};
};

} // namespace nevrix
