#pragma once

// The parameter dialogs: modal windows over the main window that edit the device settings that have
// no room on the main page. Each works on the controller's current profile through the rows and
// rules of controller/ParameterDialogs: a change is stored and sent at once, queued, and closing
// (with any button) keeps it. While a dialog is open, replies that change what it shows refresh it.

#include "controller/EqualizerManager.h"
#include "kit/KitWindow.h"
#include "ui/ValueRows.h"

#include <atomic>
#include <memory>
#include <utility>

namespace nevrix {

class CParameterWnd : public kit::KitWindow, public ParameterListener {
    Q_OBJECT
public:
    ~CParameterWnd() override;
    bool create(QString* error);

    ValueRows& values() { return *mValues; }
    void parameterReply() override { refresh(); }

    // Builds a dialog over owner, runs it modally and returns its result (-1: it could not be built).
    template <class Wnd, class... Args>
    static int Run(QWidget* owner, EqualizerManager& controller, Args&&... args) {
        Wnd wnd(owner, controller, std::forward<Args>(args)...);
        QString error;
        if (!wnd.create(&error)) {
            return -1;
        }
        return wnd.runModal(owner);
    }

protected:
    CParameterWnd(QWidget* owner, EqualizerManager& controller, const char* layout, const char* className);
    // The dialog's own controls and rows (bindRows); called once the layout is loaded.
    virtual bool build(QString* error) = 0;
    // Shows the stored values; the rows by default.
    virtual void refresh();
    void bindRows(ParamRows rows, std::function<void(int)> changed = {});
    Profile& profile() { return mCtl.profile(); }
    device::DspDevice& link() { return mCtl.link(); }

    EqualizerManager& mCtl;

private:
    const char* mLayout;
    std::unique_ptr<ValueRows> mValues;
};

class CNoiseGateWnd : public CParameterWnd {
    Q_OBJECT
public:
    CNoiseGateWnd(QWidget* owner, EqualizerManager& controller);

protected:
    bool build(QString* error) override;
    void refresh() override;
};

class CNoiseThresholdWnd : public CParameterWnd {
    Q_OBJECT
public:
    static constexpr int kPollTimer = 4112;
    static constexpr int kPollMs = 500;
    static constexpr int kMeterRows = 12;

    CNoiseThresholdWnd(QWidget* owner, EqualizerManager& controller);
    ~CNoiseThresholdWnd() override;

    int meters() const { return mMeters; }
    bool polling() const { return timerActive(kPollTimer); }
    // One tick of the meter timer: asks the device for the noise of the shown inputs.
    void poll();

protected:
    bool build(QString* error) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void stopPolling();
    void showNoise(const device::InputNoiseRecord& r);

    int mMeters = 0;
    bool mStopping = false;
    std::unique_ptr<device::ReplySink> mSink;
};

class CPowerOnDelayWnd : public CParameterWnd {
    Q_OBJECT
public:
    CPowerOnDelayWnd(QWidget* owner, EqualizerManager& controller);

protected:
    bool build(QString* error) override;
};

class CPowerOffDelayWnd : public CParameterWnd {
    Q_OBJECT
public:
    CPowerOffDelayWnd(QWidget* owner, EqualizerManager& controller);

protected:
    bool build(QString* error) override;
};

class CKtvWnd : public CParameterWnd {
    Q_OBJECT
public:
    CKtvWnd(QWidget* owner, EqualizerManager& controller);

protected:
    bool build(QString* error) override;
    void refresh() override;
};

// The compressor of the channel shown on the main page.
class CCompressorWnd : public CParameterWnd {
    Q_OBJECT
public:
    CCompressorWnd(QWidget* owner, EqualizerManager& controller);
    int channel() const { return mChannel; }

protected:
    bool build(QString* error) override;
    void refresh() override;

private:
    int mChannel = 0;
};

// The compressors of all output channels: one column per channel.
class CCompressorsOnWnd : public CParameterWnd {
    Q_OBJECT
public:
    CCompressorsOnWnd(QWidget* owner, EqualizerManager& controller);

protected:
    bool build(QString* error) override;
    void refresh() override;
};

// The cross-source automatic settings (the controller's CsAutoSettings).
class CSAutoWnd : public CParameterWnd {
    Q_OBJECT
public:
    CSAutoWnd(QWidget* owner, EqualizerManager& controller);

protected:
    bool build(QString* error) override;
    void refresh() override;

private:
    bool mReady = false; // events count only after the dialog has shown the settings
};

} // namespace nevrix
