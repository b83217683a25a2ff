#pragma once

// The scene manager (layout "XML_SENCE_PROFILE", list items from "xml/scene_listitem.ui"): the ten
// stored scenes of the device with their names and the active one highlighted, in one of three
// modes: load, save or delete the selected scene. While it is open the device's scene
// acknowledgements and the active-scene answer come here; its own loading window covers each
// action until the worker has ended.

#include "controller/EqualizerManager.h"
#include "kit/KitWindow.h"

#include <memory>

namespace nevrix {

class CLoadingWnd;

class CSceneWnd : public kit::KitWindow {
    Q_OBJECT
public:
    enum class Mode { Load = 0, Save = 1, Delete = 2 };
    static constexpr int kItems = kSceneCount;

    CSceneWnd(QWidget* owner, EqualizerManager& controller, Mode mode);
    ~CSceneWnd() override;
    bool create(QString* error);

    // Logs the opener's name, runs the window modally over `owner` and returns its result.
    static int Run(QWidget* owner, EqualizerManager& controller, Mode mode);

    // The list item highlighted as the active scene (-1: none) and the one selected.
    int highlighted() const { return mHighlighted; }
    int selection() const { return mSelected; }
    CLoadingWnd* loadingWindow() const { return mLoading; }

    void UpdateCurrentScene(int index);
    // 1 when the action was started, 0 when declined or refused.
    int LoadSence(int scene);
    int SaveSence(int scene);
    void DeleteSence(int scene);

protected:
    bool onMessage(kit::PostedMessage& message) override;

private:
    void fillList();
    void select(int index);
    // The confirm button, or a double click on an item (activated).
    void confirm(bool activated);
    void showLoading();
    void closeLoading();
    void onSceneDone(const SceneDonePayload& done);
    std::u16string& nameOf(int scene);
    QString resolved(const char* key) const;

    EqualizerManager& mCtl;
    Mode mMode;
    int mSelected = -1;
    int mHighlighted = -1;
    CLoadingWnd* mLoading = nullptr;
    std::unique_ptr<device::ReplySink> mSink;
    std::u16string mNameBefore; // the name of the scene being saved or deleted, before the action
};

} // namespace nevrix
