#pragma once

// Windows built at run time from Qt Designer layouts (.ui) held in the skin archive. The own
// controls of the program are created from their class names through a registry, so a layout can
// place an "SButton" or a "Curve" like any standard widget.

#include <QString>
#include <QUiLoader>

#include <functional>

namespace nevrix::kit {

using ControlFactory = std::function<QWidget*(QWidget* parent)>;

// Registers (or replaces) the factory of an own control class. SButton and CircleProgress are
// registered by the kit itself.
void registerControlClass(const QString& className, ControlFactory factory);
bool isControlClassRegistered(const QString& className);

// The user data of a control: a text that the router reads; for repeated controls their index.
QString userData(const QWidget* widget);
// The user data as a decimal number, or -1 when it is not one.
int userDataIndex(const QWidget* widget);
void setUserData(QWidget* widget, const QString& data);

class UiLoader : public QUiLoader {
public:
    explicit UiLoader(QObject* parent = nullptr);
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override;
};

// Builds the layout at `skinPath` of the current skin as a child of `parent`. Returns nullptr with
// a reason when the skin lacks the file or the file is not a valid layout.
QWidget* loadLayoutFile(const QString& skinPath, QWidget* parent, QString* error);
// The same for a layout resource name of the resource index ("XML_MAIN").
QWidget* loadLayoutResource(const QString& resourceName, QWidget* parent, QString* error);

// Loads the layout at `skinPath` into `container` (appended to its layout, which is created when
// the container has none).
QWidget* loadInto(QWidget* container, const QString& skinPath, QString* error);

// Builds one copy of a template layout for `index` into `container`: every "%d" in the names of
// the template's controls becomes the index, and every named control gets the index as user data.
QWidget* instantiateTemplate(QWidget* container, const QString& skinPath, int index, QString* error,
                             int second = -1);

// Marks a layout's shown texts with their keys and resolves them; done for every loaded layout.
void prepareLoadedTexts(QWidget* root);

} // namespace nevrix::kit
