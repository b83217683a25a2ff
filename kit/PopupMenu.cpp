/*
 * Builds a QMenu tree from an XML member of the skin and reports a chosen item to an owner by
 * posting a message. load walks the XML with a stack of open menus. It stores each action's
 * unresolved text in a property, so retranslate can resolve it again in the selected language;
 * showUnder does this before every popup. The by-name methods search the whole tree, submenus
 * included, through allActions.
 */
#include "kit/PopupMenu.h"

#include "kit/LanguageTable.h"
#include "kit/Skin.h"

#include <QXmlStreamReader>

#include <vector>

namespace nevrix::kit {

namespace {
constexpr char kRaw[] = "nx_raw_text";
constexpr char kUserData[] = "userdata";

// Depth first: a submenu's own action comes before its items. item therefore returns the first
// action with the name in this order.
QList<QAction*> allActions(const QMenu* menu) {
    QList<QAction*> out;
    for (QAction* action : menu->actions()) {
        out << action;
        if (action->menu() != nullptr) {
            out << allActions(action->menu());
        }
    }
    return out;
}
} // namespace

PopupMenu::PopupMenu(MessageTarget owner, QWidget* parent) : QMenu(parent), mOwner(std::move(owner)) {}

std::unique_ptr<PopupMenu> PopupMenu::load(const QString& skinPath, MessageTarget owner, QWidget* parent,
                                           QString* error) {
    const QByteArray bytes = skinMember(skinPath);
    if (bytes.isEmpty()) {
        *error = QStringLiteral("the skin has no menu %1").arg(skinPath);
        return nullptr;
    }
    // Held in a unique_ptr, so the early error return destroys the partly built menu.
    std::unique_ptr<PopupMenu> root(new PopupMenu(std::move(owner), parent));
    const auto& table = LanguageTable::instance();
    std::vector<QMenu*> stack;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto attrs = xml.attributes();
            const QString raw = attrs.value(QLatin1String("text")).toString();
            if (xml.name() == u"Menu") {
                // The outermost Menu element becomes the root itself, and its text and name are
                // ignored. Items or separators before it are skipped because the stack is still
                // empty.
                if (stack.empty()) {
                    stack.push_back(root.get());
                    continue;
                }
                QMenu* sub = stack.back()->addMenu(table.resolve(raw));
                sub->menuAction()->setObjectName(attrs.value(QLatin1String("name")).toString());
                // The raw "${key}" text is kept for retranslate; the shown text is only its
                // resolution at load time.
                sub->menuAction()->setProperty(kRaw, raw);
                stack.push_back(sub);
            } else if (xml.name() == u"Item" && !stack.empty()) {
                QAction* action = stack.back()->addAction(table.resolve(raw));
                action->setObjectName(attrs.value(QLatin1String("name")).toString());
                action->setProperty(kRaw, raw);
                action->setProperty(kUserData, attrs.value(QLatin1String("userdata")).toString());
                // Only the exact value "true" makes the item checkable.
                action->setCheckable(attrs.value(QLatin1String("checkable")) == u"true");
            } else if (xml.name() == u"Separator" && !stack.empty()) {
                stack.back()->addSeparator();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"Menu" && !stack.empty()) {
            stack.pop_back();
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("the menu %1 is malformed: %2").arg(skinPath, xml.errorString());
        return nullptr;
    }
    PopupMenu* menu = root.get();
    // Connected only after a successful build. The payload carries the action's name and its user
    // data, read from the property set at load; an empty string is passed when the item had no
    // userdata.
    connect(menu, &QMenu::triggered, menu, [menu](QAction* action) {
        auto click = std::make_unique<MenuClick>();
        click->name = action->objectName();
        click->userData = action->property(kUserData).toString();
        menu->mOwner.post(kMenuClickMessage, 0, 0, std::move(click));
    });
    return root;
}

QAction* PopupMenu::item(const QString& name) const {
    for (QAction* action : allActions(this)) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

void PopupMenu::setItemVisible(const QString& name, bool visible) {
    if (QAction* action = item(name)) {
        action->setVisible(visible);
    }
}

void PopupMenu::setItemEnabled(const QString& name, bool enabled) {
    if (QAction* action = item(name)) {
        action->setEnabled(enabled);
    }
}

void PopupMenu::setItemChecked(const QString& name, bool checked) {
    if (QAction* action = item(name)) {
        // Made checkable first, because setChecked has no effect on an action that is not
        // checkable.
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

void PopupMenu::removeItem(const QString& name) {
    if (QAction* action = item(name)) {
        // An action added to a submenu belongs to that submenu, so it must be removed there; only
        // an action with another parent is removed from the root. deleteLater defers the deletion
        // until control returns to the event loop.
        if (auto* owner = qobject_cast<QMenu*>(action->parent())) {
            owner->removeAction(action);
        } else {
            removeAction(action);
        }
        action->deleteLater();
    }
}

void PopupMenu::showUnder(QWidget* button) {
    retranslate();
    // Without a button the menu opens at the mouse cursor; otherwise it opens at the button's
    // bottom-left corner in screen coordinates.
    const QPoint at = button != nullptr ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
    popup(at);
}

void PopupMenu::retranslate() {
    const auto& table = LanguageTable::instance();
    for (QAction* action : allActions(this)) {
        // Actions without a stored raw text, such as separators, keep their text.
        if (const QVariant raw = action->property(kRaw); raw.isValid() && !raw.toString().isEmpty()) {
            action->setText(table.resolve(raw.toString()));
        }
    }
}

} // namespace nevrix::kit
