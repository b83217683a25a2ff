#include "kit/Skin.h"

#include <memory>

namespace nevrix::kit {

namespace {
// Touched only by the user-interface thread.
std::unique_ptr<SkinArchive> gSkin;
} // namespace

bool prepareSkin(const QByteArray& data, const std::string& password, QString* error) {
    gSkin.reset();
    auto skin = std::make_unique<SkinArchive>();
    if (!skin->open(data, password, error)) {
        return false;
    }
    gSkin = std::move(skin);
    return true;
}

void releaseSkin() {
    gSkin.reset();
}

const SkinArchive* currentSkin() {
    return gSkin.get();
}

QByteArray skinMember(const QString& path) {
    return gSkin ? gSkin->member(path) : QByteArray();
}

} // namespace nevrix::kit
