/*
 * Builds widgets from the .ui layouts of the current skin. UiLoader asks a process-wide registry
 * of factories first, so own control classes appear in layouts by name, and it hands every other
 * class to QUiLoader. loadLayoutFile checks a layout's layout classes before loading it and runs
 * prepareLoadedTexts on each built root; loadLayoutResource, loadInto and instantiateTemplate all
 * go through it. The user data is the dynamic property "userdata".
 */
#include "kit/UiLoader.h"

#include "kit/CCircleProgressUI.h"
#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"
#include "kit/Skin.h"

#include <QBuffer>
#include <QGridLayout>
#include <QHash>
#include <QLayout>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <QXmlStreamReader>

#include <algorithm>

namespace nevrix::kit {

namespace {

constexpr char kUserData[] = "userdata";

QHash<QString, ControlFactory>& registry() {
    // The registry is filled once, on first use, with the kit's two classes. registerControlClass
    // later adds to or replaces entries in this same table, which every UiLoader reads.
    static QHash<QString, ControlFactory> factories = [] {
        QHash<QString, ControlFactory> f;
        f.insert(QStringLiteral("SButton"), [](QWidget* parent) { return new CSButtonUI(parent); });
        f.insert(QStringLiteral("CircleProgress"),
                 [](QWidget* parent) { return new CCircleProgressUI(parent); });
        return f;
    }();
    return factories;
}

QLayout* ensureLayout(QWidget* container) {
    // The constructor installs the new layout on the container, and zero margins and spacing let
    // loaded parts fill it. An existing layout of any kind is kept as it is.
    if (container->layout() == nullptr) {
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    return container->layout();
}

} // namespace

void registerControlClass(const QString& className, ControlFactory factory) {
    registry().insert(className, std::move(factory));
}

bool isControlClassRegistered(const QString& className) {
    return registry().contains(className);
}

QString userData(const QWidget* widget) {
    return widget ? widget->property(kUserData).toString() : QString();
}

int userDataIndex(const QWidget* widget) {
    bool ok = false;
    // " 7 " gives 7, while "", "abc" and "7a" give -1, as does the text "-1" itself.
    const int value = userData(widget).trimmed().toInt(&ok);
    return ok ? value : -1;
}

void setUserData(QWidget* widget, const QString& data) {
    widget->setProperty(kUserData, data);
}

UiLoader::UiLoader(QObject* parent) : QUiLoader(parent) {}

QWidget* UiLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
    // A registered factory gets the parent, and its widget gets the object name from the layout.
    // Any other class takes QUiLoader's own path.
    const auto found = registry().constFind(className);
    if (found != registry().cend()) {
        QWidget* widget = (*found)(parent);
        widget->setObjectName(name);
        return widget;
    }
    return QUiLoader::createWidget(className, parent, name);
}

namespace {

// The layout classes a file names, checked before the loader sees them: the loader goes on with a
// layout it cannot make and then crashes on it, so a skin from outside could bring the window down.
bool layoutClassesKnown(const QByteArray& bytes, const QStringList& known, QString* unknown) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("layout")) {
            const QString cls = xml.attributes().value(QLatin1String("class")).toString();
            // An absent or empty class attribute is refused as well, since it is not among the
            // loader's available layouts.
            if (!known.contains(cls)) {
                *unknown = cls;
                return false;
            }
        }
    }
    // A file that does not parse is left to the loader, which says where it fails.
    return true;
}

} // namespace

QWidget* loadLayoutFile(const QString& skinPath, QWidget* parent, QString* error) {
    const SkinArchive* skin = currentSkin();
    if (skin == nullptr) {
        *error = QStringLiteral("no skin is loaded");
        return nullptr;
    }
    if (!skin->contains(skinPath)) {
        *error = QStringLiteral("the skin has no layout %1").arg(skinPath);
        return nullptr;
    }
    // This is a copy that the QBuffer can point at; both live until the end of this function, past
    // load.
    QByteArray bytes = skin->member(skinPath);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    UiLoader loader;
    // The check runs before load, and the class it reports is cut to 64 characters.
    if (QString unknown; !layoutClassesKnown(bytes, loader.availableLayouts(), &unknown)) {
        *error = QStringLiteral("the layout %1 names a layout class that does not exist: %2")
                     .arg(skinPath, unknown.left(64));
        return nullptr;
    }
    QWidget* root = loader.load(&buffer, parent);
    if (root == nullptr) {
        *error = QStringLiteral("the layout %1 cannot be built: %2").arg(skinPath, loader.errorString());
        return nullptr;
    }
    prepareLoadedTexts(root);
    return root;
}

QWidget* loadLayoutResource(const QString& resourceName, QWidget* parent, QString* error) {
    const SkinArchive* skin = currentSkin();
    if (skin == nullptr) {
        *error = QStringLiteral("no skin is loaded");
        return nullptr;
    }
    // layoutPath gives an empty string for a name the index lacks.
    const QString path = skin->layoutPath(resourceName);
    if (path.isEmpty()) {
        *error = QStringLiteral("the resource index names no layout %1").arg(resourceName);
        return nullptr;
    }
    return loadLayoutFile(path, parent, error);
}

QWidget* loadInto(QWidget* container, const QString& skinPath, QString* error) {
    // The part is already a child of the container; adding it to the layout also lets the layout
    // place and size it.
    QWidget* part = loadLayoutFile(skinPath, container, error);
    if (part != nullptr) {
        ensureLayout(container)->addWidget(part);
    }
    return part;
}

QWidget* instantiateTemplate(QWidget* container, const QString& skinPath, int index, QString* error,
                             int second) {
    QWidget* part = loadLayoutFile(skinPath, container, error);
    if (part == nullptr) {
        return nullptr;
    }
    const QString number = QString::number(index);
    // This first pass runs only when `second` is given. In each name with two "%d", the second one
    // becomes `second`. For example, "box_%d_%d" with index 3 and second 7 becomes "box_%d_7" here
    // and "box_3_7" below. Names with a single "%d" are left for the next pass.
    if (second >= 0) {
        // Two-index names ("box_%d_%d"): the first %d is the copy's index, the second the one given.
        const QString secondNumber = QString::number(second);
        QList<QWidget*> all = part->findChildren<QWidget*>();
        all.prepend(part);
        for (QWidget* w : all) {
            QString name = w->objectName();
            const qsizetype first = name.indexOf(QLatin1String("%d"));
            const qsizetype next = first < 0 ? -1 : name.indexOf(QLatin1String("%d"), first + 2);
            if (next >= 0) {
                name.replace(next, 2, secondNumber);
                w->setObjectName(name);
            }
        }
    }
    QList<QWidget*> named = part->findChildren<QWidget*>();
    named.prepend(part);
    for (QWidget* w : named) {
        QString name = w->objectName();
        // Unnamed widgets and those whose names start with qt_ keep their names and get no user
        // data.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) {
            continue;
        }
        if (name.contains(QLatin1String("%d"))) {
            w->setObjectName(name.replace(QLatin1String("%d"), number));
        }
        // User data set in the layout is kept; only empty user data takes the index.
        if (userData(w).isEmpty()) {
            setUserData(w, number);
        }
    }
    QLayout* layout = ensureLayout(container);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        // A grid container says how many copies go in a row ("columns"); rows fill top-down.
        const int columns = std::max(1, container->property("columns").toInt());
        const int k = grid->count();
        grid->addWidget(part, k / columns, k % columns);
    } else {
        layout->addWidget(part);
    }
    return part;
}

void prepareLoadedTexts(QWidget* root) {
    captureKeys(root);
    resolveKeys(root);
}

} // namespace nevrix::kit
