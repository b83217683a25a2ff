#pragma once

// Popup menus from small XML files of the skin:
//   <Menu>
//     <Item name="option_item_about" text="${ui_about}" userdata="" checkable="true"/>
//     <Separator/>
//     <Menu text="${ui_language}"> <Item .../> </Menu>
//   </Menu>
// Items can be hidden, enabled and ticked by name. A chosen item is posted to the owner window as
// kMenuClickMessage with a MenuClick payload (the item's name and user data).

#include "kit/PostedMessage.h"

#include <QMenu>
#include <QString>

#include <memory>

namespace nevrix::kit {

inline constexpr unsigned kMenuClickMessage = 1027;

struct MenuClick : MessagePayload {
    QString name;
    QString userData;
};

class PopupMenu : public QMenu {
    Q_OBJECT
public:
    // Builds the menu from `skinPath`; nullptr with a reason when the file is missing or malformed.
    static std::unique_ptr<PopupMenu> load(const QString& skinPath, MessageTarget owner, QWidget* parent,
                                           QString* error);

    QAction* item(const QString& name) const;
    void setItemVisible(const QString& name, bool visible);
    void setItemEnabled(const QString& name, bool enabled);
    void setItemChecked(const QString& name, bool checked);
    void removeItem(const QString& name);

    // Shows the menu under the button that opened it and returns at once.
    void showUnder(QWidget* button);
    // Re-resolves the item texts in the selected language.
    void retranslate();

private:
    PopupMenu(MessageTarget owner, QWidget* parent);

    MessageTarget mOwner;
};

} // namespace nevrix::kit
