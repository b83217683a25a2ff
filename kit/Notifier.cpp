#include "kit/Notifier.h"

#include "kit/CCircleProgressUI.h"
#include "kit/KeyText.h"
#include "kit/UiLoader.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QVariant>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace nevrix::kit {

namespace {
constexpr char kWatched[] = "nx_watched";
constexpr char kPressedChecked[] = "nx_pressed_checked";
constexpr char kUserStep[] = "nx_user_step";
constexpr char kWheelRest[] = "nx_wheel_rest"; // a touchpad's turn short of a notch
constexpr char kPopupOf[] = "nx_popup_of";     // on a combo's popup: the combo
constexpr char kPressedAt[] = "nx_pressed_at"; // on a combo: when it was last pressed (ms)

// Windows live on the user-interface thread only, and so does the observer.
NotificationObserver* gObserver = nullptr;
// Moves a slider by whole steps as a key or the wheel does; `fine` steps by the slider's smallest
// unit (0.1 dB on the level and band sliders) instead of its step.
void stepSlider(QAbstractSlider* slider, int steps, bool fine) {
    const int step = slider->singleStep();
    if (fine) {
        slider->setSingleStep(1);
    }
    for (int i = 0; i < std::abs(steps); ++i) {
        slider->triggerAction(steps > 0 ? QAbstractSlider::SliderSingleStepAdd
                                        : QAbstractSlider::SliderSingleStepSub);
    }
    slider->setSingleStep(step);
}

} // namespace

void setNotificationObserver(NotificationObserver* observer) {
    gObserver = observer;
}

NotificationObserver* notificationObserver() {
    return gObserver;
}

Notifier::Notifier(QWidget* window, Sink sink) : QObject(window), mWindow(window), mSink(std::move(sink)) {
    mWindow->installEventFilter(this);
}

void Notifier::raise(const QString& type, QWidget* sender, int item) {
    Notification n;
    n.type = type;
    n.sender = sender;
    n.name = sender ? sender->objectName() : QString();
    n.userData = userData(sender);
    n.index = userDataIndex(sender);
    n.item = item;
    mSink(n);
}

void Notifier::watch(QWidget* root) {
    watchOne(root);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        watchOne(child);
    }
}

void Notifier::watchOne(QWidget* w) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) ||
        w->property(kWatched).toBool()) {
        return;
    }
    w->setProperty(kWatched, true);
    w->installEventFilter(this);

    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        connect(button, &QAbstractButton::pressed, this,
                [button] { button->setProperty(kPressedChecked, button->isChecked()); });
        connect(button, &QAbstractButton::clicked, this, [this, button](bool checked) {
            QPointer<QAbstractButton> guard(button);
            raise(QStringLiteral("click"), button);
            // A click handler may have closed the window; the button may be gone.
            if (guard && button->isCheckable() && checked != button->property(kPressedChecked).toBool()) {
                raise(QStringLiteral("selectchanged"), button);
            }
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::activated, this,
                [this, combo](int item) { raise(QStringLiteral("itemselect"), combo, item); });
        // The first click of a double click opens the popup, which then takes the second one.
        if (combo->view() != nullptr) {
            QWidget* popup = combo->view()->window();
            popup->setProperty(kPopupOf, QVariant::fromValue<QObject*>(combo));
            popup->installEventFilter(this);
        }
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        // Keys, wheel steps (see eventFilter) and page clicks arrive as actions before the value
        // moves; a drag moves the slider while it is down. The program's setSliderPosition is a
        // plain move, and values set by the program come through neither path.
        connect(slider, &QAbstractSlider::actionTriggered, this, [slider](int action) {
            if (action != QAbstractSlider::SliderMove && slider->sliderPosition() != slider->value()) {
                slider->setProperty(kUserStep, true);
            }
        });
        connect(slider, &QAbstractSlider::valueChanged, this, [this, slider](int) {
            if (slider->isSliderDown()) {
                raise(QStringLiteral("movevaluechanged"), slider);
            } else if (slider->property(kUserStep).toBool()) {
                slider->setProperty(kUserStep, false);
                raise(QStringLiteral("valuechanged"), slider);
            }
        });
        connect(slider, &QAbstractSlider::sliderReleased, this,
                [this, slider] { raise(QStringLiteral("valuechanged"), slider); });
    } else if (auto* ring = qobject_cast<CCircleProgressUI*>(w)) {
        // A knob ring reports like a slider: moves while dragged, a value at the end and per step.
        connect(ring, &CCircleProgressUI::userValueChanged, this, [this, ring](int, bool moving) {
            raise(moving ? QStringLiteral("movevaluechanged") : QStringLiteral("valuechanged"), ring);
        });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::returnPressed, this,
                [this, edit] { raise(QStringLiteral("return"), edit); });
        connect(edit, &QLineEdit::textEdited, this, [this, edit] {
            forgetKeyText(edit);
            raise(QStringLiteral("textchanged"), edit);
        });
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        connect(view, &QAbstractItemView::clicked, this, [this, view](const QModelIndex& index) {
            raise(QStringLiteral("itemclick"), view, index.row());
        });
        connect(view, &QAbstractItemView::activated, this, [this, view](const QModelIndex& index) {
            raise(QStringLiteral("itemactivate"), view, index.row());
        });
    }
}

bool Notifier::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w == nullptr) {
        return false;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w->property(kPopupOf).value<QObject*>())) {
        return comboPopupEvent(combo, event);
    }
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<QComboBox*>(w) != nullptr) {
        w->setProperty(kPressedAt, QDateTime::currentMSecsSinceEpoch());
    }
    switch (event->type()) {
    case QEvent::Resize:
        if (w == mWindow && event->spontaneous() && mWindow->isVisible()) {
            raise(QStringLiteral("windowsize"), mWindow);
        }
        break;
    case QEvent::Wheel:
        if (auto* slider = qobject_cast<QAbstractSlider*>(w); slider != nullptr && slider->isEnabled()) {
            // One notch is one step of the slider, whatever the desktop's lines per notch; with
            // Shift (which some desktops turn into a sideways turn) the finest step. A touchpad's
            // small deltas add up to notches.
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint angle = wheel->angleDelta();
            const int delta = slider->property(kWheelRest).toInt() + (angle.y() != 0 ? angle.y() : angle.x());
            slider->setProperty(kWheelRest, delta % 120);
            stepSlider(slider, delta / 120, (wheel->modifiers() & Qt::ShiftModifier) != 0);
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (w != mWindow) {
            raise(QStringLiteral("dbclick"), w);
            // A combo takes a double click as one more press and opens its popup, which would
            // take the focus from whatever the double click started (an edit laid over it).
            if (qobject_cast<QComboBox*>(w) != nullptr) {
                return true;
            }
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        if (w == mWindow) {
            break;
        }
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Losing focus to a popup or another window is not the user leaving the control.
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) {
            break;
        }
        raise(event->type() == QEvent::FocusIn ? QStringLiteral("setfocus") : QStringLiteral("killfocus"), w);
        break;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (auto* slider = qobject_cast<QAbstractSlider*>(w); slider != nullptr && slider->isEnabled()) {
            // Shift with an arrow takes the finest step; the other keys are the slider's own.
            const int k = key->key();
            if ((key->modifiers() & Qt::ShiftModifier) != 0 &&
                (k == Qt::Key_Up || k == Qt::Key_Right || k == Qt::Key_Down || k == Qt::Key_Left)) {
                stepSlider(slider, k == Qt::Key_Up || k == Qt::Key_Right ? 1 : -1, true);
                return true;
            }
            break;
        }
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (edit == nullptr) {
            break;
        }
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            raise(key->key() == Qt::Key_Up ? QStringLiteral("valuechangedup")
                                           : QStringLiteral("valuechangeddown"),
                  edit);
            return true;
        }
        // Left and right leave the edit only from its ends, so the caret can still move inside.
        if (key->key() == Qt::Key_Left && edit->cursorPosition() == 0 && !edit->hasSelectedText()) {
            raise(QStringLiteral("valuechangedleft"), edit);
            return true;
        }
        if (key->key() == Qt::Key_Right && edit->cursorPosition() == edit->text().size() &&
            !edit->hasSelectedText()) {
            raise(QStringLiteral("valuechangedright"), edit);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

bool Notifier::comboPopupEvent(QComboBox* combo, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = combo->mapFromGlobal(mouse->globalPosition().toPoint());
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - combo->property(kPressedAt).toLongLong();
    if (mouse->button() != Qt::LeftButton || !combo->rect().contains(at) ||
        since > QApplication::doubleClickInterval()) {
        return false;
    }
    // A second press on the combo itself, soon after the one that opened the popup.
    combo->hidePopup();
    raise(QStringLiteral("dbclick"), combo);
    return true;
}

NotifyRouter::Table& NotifyRouter::Table::on(const QString& types, const QString& name, Handler handler) {
    mRoutes.push_back({types.split(u'|'), name, Match::Exact, false, std::move(handler)});
    return *this;
}

NotifyRouter::Table& NotifyRouter::Table::onPrefix(const QString& types, const QString& prefix,
                                                   Handler handler) {
    mRoutes.push_back({types.split(u'|'), prefix, Match::Prefix, false, std::move(handler)});
    return *this;
}

NotifyRouter::Table& NotifyRouter::Table::onAny(const QString& types, Handler handler) {
    mRoutes.push_back({types.split(u'|'), QString(), Match::Exact, true, std::move(handler)});
    return *this;
}

bool NotifyRouter::Table::dispatch(const Notification& n) const {
    for (const auto& route : mRoutes) {
        if (!route.types.contains(n.type)) {
            continue;
        }
        const bool hit =
            route.any || (route.match == Match::Exact ? n.name == route.name : n.name.startsWith(route.name));
        if (hit) {
            route.handler(n);
            return true;
        }
    }
    return false;
}

bool NotifyRouter::Table::handles(const QString& type, const QString& name) const {
    return std::any_of(mRoutes.begin(), mRoutes.end(), [&](const Route& route) {
        return route.types.contains(type) &&
               (route.any ||
                (route.match == Match::Exact ? name == route.name : name.startsWith(route.name)));
    });
}

NotifyRouter::Table& NotifyRouter::table(const QString& name) {
    for (auto& [tableName, table] : mTables) {
        if (tableName == name) {
            return table;
        }
    }
    mTables.emplace_back(name, Table());
    return mTables.back().second;
}

bool NotifyRouter::dispatch(const Notification& n) const {
    bool any = false;
    for (const auto& entry : mTables) {
        any = entry.second.dispatch(n) || any;
    }
    return any;
}

bool NotifyRouter::handles(const QString& type, const QString& name) const {
    return std::any_of(mTables.begin(), mTables.end(),
                       [&](const auto& entry) { return entry.second.handles(type, name); });
}

} // namespace nevrix::kit
