#include "ui/BuiltInSkin.h"

#include "ui/SkinPassword.h"

#include <QFile>

// The resource lives in a static library: naming its initialiser keeps the linker from dropping it.
static void initSkinResource() {
    Q_INIT_RESOURCE(nevrix_skin);
}

namespace nevrix {

QByteArray builtInSkinData() {
    initSkinResource();
    QFile file(QStringLiteral(":/skin/skin.zip"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

std::string builtInSkinPassword() {
    return kit::kBuiltInSkinPassword;
}

} // namespace nevrix
