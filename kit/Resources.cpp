#include "kit/Resources.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "kit/ScreenDpi.h"
#include "kit/Skin.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>

namespace nevrix::kit {

int ExtractResourceToTemp(const QString& fileName, TempResource& out, const QString& resourceName) {
    out = TempResource{};
    QByteArray data;
    if (resourceName.startsWith(QLatin1String("skin:"))) {
        const SkinArchive* skin = currentSkin();
        const QString member = resourceName.mid(5);
        if (skin == nullptr || !skin->contains(member)) {
            return kExtractNotFound;
        }
        data = skin->member(member);
    } else {
        QFile file(resourceName);
        if (!file.exists()) {
            return kExtractNotFound;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            return kExtractCannotLoad;
        }
        data = file.readAll();
    }
    if (data.isEmpty()) {
        return kExtractEmpty;
    }
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') ||
        fileName == QLatin1String("..")) {
        return kExtractCannotCreate;
    }
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nevrix-XXXXXX"));
    if (!dir->isValid()) {
        return kExtractCannotCreate;
    }
    const QString path = dir->filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return kExtractCannotCreate;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        return kExtractShort;
    }
    file.close();
    out.dir = std::move(dir);
    out.path = path;
    return kExtractOk;
}

int loadApplicationFonts() {
    int loaded = 0;
    QDirIterator it(QStringLiteral(":/fonts"), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFontDatabase::addApplicationFont(it.next()) >= 0) {
            ++loaded;
        }
    }
    if (const SkinArchive* skin = currentSkin()) {
        for (const QString& member : skin->members()) {
            if (member.startsWith(QLatin1String("fonts/")) &&
                QFontDatabase::addApplicationFontFromData(skin->member(member)) >= 0) {
                ++loaded;
            }
        }
    }
    if (currentModel().mNEED_NIMBUS_FONT) {
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("NimbusSan")) &&
            families.contains(QStringLiteral("NimbusSanExt"))) {
            DebugLog("NimbusSan & Ext installed\n");
        } else {
            // Nothing is installed into the system: the skin is shown with the fonts there are.
            DebugLog("NimbusSan & Ext not installed\n");
        }
    }
    return loaded;
}

bool applySkinTheme(int dpi) {
    const QByteArray sheet = skinMember(QStringLiteral("theme/nevrix.qss"));
    if (sheet.isEmpty()) {
        return false;
    }
    qApp->setStyleSheet(scalePixelSizes(QString::fromUtf8(sheet), dpi));
    return true;
}

} // namespace nevrix::kit
