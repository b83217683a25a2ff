/*
 * Runs one scene list in load, save or delete mode against the controller's scene names and the
 * device. create loads the layout, adds kItems list items, highlights the last known active scene,
 * registers a reply sink so device answers arrive as posted messages, asks for the active scene,
 * sets the mode's texts and fills in the names. A click selects an item; confirm_btn or a double
 * click passes the selection to LoadSence, SaveSence or DeleteSence by mode, and each shows the
 * loading window before it starts a device request. onMessage closes that window, moves the
 * highlight and undoes name changes on failure.
 */
#include "ui/CSceneWnd.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "controller/ReplyMessages.h"
#include "controller/WindowMessages.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "model/LegacyText.h"
#include "ui/CLoadingWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/CNameMsgWnd.h"

#include <QAbstractButton>
#include <QLabel>

namespace nevrix {

namespace {

// The highlight of the active scene.
constexpr const char* kActiveStyle = "background-color: #F6CE1D; color: #000000;";

// The scene acknowledgements and the active-scene answer, posted to the window from the thread
// that read them.
class SceneReplySink final : public device::ReplySink {
public:
    explicit SceneReplySink(kit::MessageTarget target) : mTarget(std::move(target)) {}
    void post(device::DeviceReply reply) override {
        // Each reply keeps its own message number. An int32 payload also travels as lParam, which
        // WM_SCENE_ID reads as the active scene; any other payload leaves lParam at 0.
        const auto message = static_cast<unsigned>(reply.message);
        const auto wParam = reply.wParam;
        std::intptr_t lParam = 0;
        if (const auto* v = std::get_if<std::int32_t>(&reply.payload)) {
            lParam = *v;
        }
        mTarget.post(message, wParam, lParam, std::make_unique<ReplyMessagePayload>(std::move(reply)));
    }

private:
    kit::MessageTarget mTarget;
};

QString itemName(const char* prefix, int index) {
    return QStringLiteral("%1%2").arg(QString::fromUtf8(prefix)).arg(index);
}

} // namespace

CSceneWnd::CSceneWnd(QWidget* owner, EqualizerManager& controller, Mode mode)
    : KitWindow(owner), mCtl(controller), mMode(mode) {
    setObjectName(QStringLiteral("MsgWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

CSceneWnd::~CSceneWnd() {
    // Nothing reaches this window once it goes; the link's notify lock makes this final.
    mCtl.SetSceneReplyTarget(nullptr);
}

QString CSceneWnd::resolved(const char* key) const {
    return kit::LanguageTable::instance().resolve(QString::fromUtf8(key));
}

bool CSceneWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_SENCE_PROFILE"), error) ||
        !instantiate(QStringLiteral("listview"), QStringLiteral("xml/scene_listitem.ui"), 0, kItems, error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("scenewnd"));
    if (QWidget* header = control(QStringLiteral("list_header"))) {
        header->setFixedHeight(25); // scaled with the layouts
    }
    for (int i = 0; i < kItems; ++i) {
        for (const char* part : {"number_", "value_"}) {
            if (QWidget* label = control(itemName(part, i))) {
                // The item under the text takes the clicks.
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
        }
        if (auto* number = control<QLabel>(itemName("number_", i))) {
            kit::setLiteralText(number, QString::number(i + 1));
        }
    }
    // Scene ids start at one, and 0 or less means none is known. Items start at zero, so id 3
    // highlights item 2.
    const int active = mCtl.sceneId();
    if (active > 0) {
        UpdateCurrentScene(active - 1);
    }
    // The sink is registered before AskActiveScene, so the answer has a target; the destructor
    // clears it again.
    mSink = std::make_unique<SceneReplySink>(target());
    mCtl.SetSceneReplyTarget(mSink.get());
    // Off this thread: the window is usable at once and highlights when the answer comes.
    mCtl.AskActiveScene();

    static const char* const kTexts[][3] = {{"${load_scene}", "${load}", "${exit}"},
                                            {"${save_as_scene}", "${save}", "${exit}"},
                                            {"${delete_scene}", "${delete}", "${exit}"}};
    // The row is picked by the mode's integer value: row 0 holds the load texts, 1 the save texts
    // and 2 the delete texts.
    const auto& texts = kTexts[static_cast<int>(mMode)];
    const char* names[] = {"MessageTitle", "confirm_btn", "cancel_btn"};
    for (int k = 0; k < 3; ++k) {
        if (QWidget* w = control(QString::fromUtf8(names[k]))) {
            kit::setKeyText(w, QString::fromUtf8(texts[k]));
        }
    }
    fillList();

    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("cancel_btn"),
            [this](const kit::Notification&) {
                DebugLog("Click cancel_btn\n");
                done(0);
            })
        .on(QStringLiteral("click"), QStringLiteral("confirm_btn"),
            [this](const kit::Notification&) { confirm(false); })
        .onPrefix(QStringLiteral("click"), QStringLiteral("listitem_"),
                  [this](const kit::Notification& n) { select(n.index); })
        .onPrefix(QStringLiteral("dbclick"), QStringLiteral("listitem_"), [this](const kit::Notification& n) {
            select(n.index);
            confirm(true);
        });
    return true;
}

std::u16string& CSceneWnd::nameOf(int scene) {
    // Scenes are numbered from one, so scene 1 is sceneNames[0], and scene must be at least 1.
    // Returns a reference, so callers change the stored name in place.
    return mCtl.state().sceneNames[static_cast<std::size_t>(scene - 1)];
}

void CSceneWnd::fillList() {
    for (int i = 0; i < kItems; ++i) {
        if (QWidget* value = control(itemName("value_", i))) {
            kit::setLiteralText(value, QString::fromStdU16String(nameOf(i + 1)));
        }
    }
}

void CSceneWnd::select(int index) {
    // Any index out of range clears the selection and leaves every item unchecked.
    mSelected = index >= 0 && index < kItems ? index : -1;
    for (int i = 0; i < kItems; ++i) {
        if (auto* item = control<QAbstractButton>(itemName("listitem_", i))) {
            item->setChecked(i == mSelected);
        }
    }
}

void CSceneWnd::UpdateCurrentScene(int index) {
    DebugLog("UpdateCurrentScene %d\n", index);
    // Any index out of range removes the highlight from every item.
    mHighlighted = index >= 0 && index < kItems ? index : -1;
    for (int i = 0; i < kItems; ++i) {
        if (QWidget* item = control(itemName("listitem_", i))) {
            item->setStyleSheet(i == mHighlighted ? QString::fromUtf8(kActiveStyle) : QString());
        }
    }
}

void CSceneWnd::confirm(bool activated) {
    if (!activated) {
        DebugLog("Click confirm_btn\n");
    }
    // mSelected is -1 when nothing is selected; the mode's request is then skipped.
    const int s = mSelected;
    const bool valid = s >= 0 && s < kItems;
    switch (mMode) {
    case Mode::Save: {
        DebugLog("SENCE_SAVE id = %d\n", s);
        const int started = valid ? SaveSence(s + 1) : 0;
        // The highlight moves when a save was started or when the action came from a double click.
        // With s at -1, that clears the highlight; a declined save from confirm_btn leaves it
        // where it was.
        if (started == 1 || activated) {
            UpdateCurrentScene(s);
        }
        break;
    }
    case Mode::Load:
        DebugLog("SENCE_LOAD id = %d\n", s);
        if (valid) {
            LoadSence(s + 1);
        }
        // A load from confirm_btn waits for onSceneDone to report success before it moves the
        // highlight.
        if (activated) {
            UpdateCurrentScene(s);
        }
        break;
    case Mode::Delete:
        DebugLog("SENCE_DELETE id = %d\n", s);
        if (valid) {
            DeleteSence(s + 1);
        }
        break;
    }
}

int CSceneWnd::LoadSence(int scene) {
    DebugLog("LoadSence\n");
    const std::u16string& name = nameOf(scene);
    // An empty name picks the question with only the scene number; otherwise the question also
    // carries the name.
    const QString question = name.empty()
                                 ? formatText(resolved("${load_scene_tips2}"), {QString::number(scene)})
                                 : formatText(resolved("${load_scene_tips1}"),
                                              {QString::number(scene), QString::fromStdU16String(name)});
    if (CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), question) != 1) {
        return 0;
    }
    postMessage(WM_SHOW_LOADING);
    mCtl.LoadDeviceScene(scene, target());
    return 1;
}

int CSceneWnd::SaveSence(int scene) {
    DebugLog("SaveSence\n");
    const std::u16string before = nameOf(scene);
    // Overwriting a named scene needs a confirmation first; an empty slot goes straight to the
    // name prompt.
    if (!before.empty() && CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"),
                                                   formatText(resolved("${save_scene_overwrite}"),
                                                              {QString::number(scene)})) != 1) {
        return 0;
    }
    // The prompt starts with the present name. Any answer but 1 abandons the save with nothing
    // changed or sent.
    QString typed = QString::fromStdU16String(before);
    if (CNameMsgWnd::Run(this, typed) != 1) {
        return 0;
    }
    const std::string codePage = legacyCodePage();
    // The typed name is converted to its stored form for the legacy code page before the duplicate
    // check, so names are compared as they will be stored.
    const std::u16string name = storedSceneName(typed.toStdU16String(), codePage);
    if (const int other = duplicateSceneName(mCtl.state().sceneNames, scene, name); other != 0) {
        // The scene keeps the name it had: nothing was sent.
        CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"),
                                formatText(resolved("${same_name_tips}"),
                                           {QString::fromStdU16String(name), QString::number(other),
                                            QString::fromStdU16String(nameOf(other))}),
                                {QStringLiteral("${confirm}")});
        return 0;
    }
    // The old name is kept so onSceneDone can put it back if the save fails, while the list shows
    // the new name at once.
    mNameBefore = before;
    nameOf(scene) = name;
    fillList();
    postMessage(WM_SHOW_LOADING);
    mCtl.SaveDeviceScene(scene, sceneNameBytes(name, codePage), target());
    return 1;
}

void CSceneWnd::DeleteSence(int scene) {
    DebugLog("DeleteSence\n");
    postMessage(WM_SHOW_LOADING);
    // As with a save, the old name is kept for a failure, and the list shows the slot empty before
    // the device answers.
    mNameBefore = nameOf(scene);
    nameOf(scene).clear();
    fillList();
    mCtl.DeleteDeviceScene(scene, target());
}

void CSceneWnd::onSceneDone(const SceneDonePayload& done) {
    // On success, only a load moves the highlight, to the loaded scene; save and delete have
    // already changed the names.
    if (done.ok) {
        if (done.action == SceneDonePayload::Action::Load) {
            UpdateCurrentScene(done.scene - 1);
        }
        return;
    }
    // A failed load changes no name. A failed save or delete puts mNameBefore back, unless the
    // name was read again from the device.
    if (done.action != SceneDonePayload::Action::Load && !done.nameReRead) {
        // Nobody could ask the device: it keeps what it had as far as anyone knows.
        nameOf(done.scene) = mNameBefore;
    }
    fillList();
    // Indexed by the action's value, with failed load, save and delete texts in that order.
    static const char* const kKeys[] = {"${scene_load_failed}", "${scene_save_failed}",
                                        "${scene_delete_failed}"};
    CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"),
                            formatText(resolved(kKeys[static_cast<int>(done.action)]),
                                       {QString::number(done.scene), QString::fromStdString(done.failure)}),
                            {QStringLiteral("${confirm}")});
}

void CSceneWnd::showLoading() {
    // The loading window is tracked through mLoading, which both showLoading and closeLoading hand
    // to CLoadingWnd.
    CLoadingWnd::RunIn(this, mLoading);
}

void CSceneWnd::closeLoading() {
    CLoadingWnd::CloseIn(mLoading);
}

bool CSceneWnd::onMessage(kit::PostedMessage& message) {
    switch (message.message()) {
    case WM_SCENE_ACK:
        closeLoading();
        return true;
    case WM_SAVE_SENCE:
        // A finished save closes the loading window and then reports success in a one-button box.
        closeLoading();
        CMsgWnd::ShowMessageBox(this, QStringLiteral("${tips}"), QStringLiteral("${save_scene_ok}"),
                                {QStringLiteral("${confirm}")});
        return true;
    case WM_SCENE_ID: {
        // The active scene arrives in lParam from the sink. It is stored in the controller and
        // highlighted when it is above 0.
        const int id = static_cast<int>(message.lParam());
        mCtl.setSceneId(id);
        DebugLog("FLASH_SCENE_ID/mSceneId %d\n", id);
        if (id > 0) {
            UpdateCurrentScene(id - 1);
        }
        return true;
    }
    case WM_SHOW_LOADING:
        showLoading();
        return true;
    case WM_CLOSE_LOADING:
        closeLoading();
        return true;
    case WM_CTRL_SCENE_DONE:
        if (const auto* done = message.payloadAs<SceneDonePayload>()) {
            onSceneDone(*done);
        }
        return true;
    default:
        // Any other message goes to the base window's handling.
        return KitWindow::onMessage(message);
    }
}

int CSceneWnd::Run(QWidget* owner, EqualizerManager& controller, Mode mode) {
    static const char* const kOpeners[] = {"EqualizerManager::LoadSenceConfigFromDSP",
                                           "EqualizerManager::SaveSenceConfigToDSP",
                                           "EqualizerManager::DeleteDSPSenceConfig"};
    // Logged by the mode's value, in the same load, save, delete order as kTexts.
    DebugLog("%s\n", kOpeners[static_cast<int>(mode)]);
    CSceneWnd wnd(owner, controller, mode);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("scene window: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
