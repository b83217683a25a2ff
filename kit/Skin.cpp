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

bool beginSkin(const QByteArray& data, const std::string& password, QString* error) {
    gSkin.reset();
    auto skin = std::make_unique<SkinArchive>();
    if (!skin->begin(data, password, error)) {
        return false;
    }
    gSkin = std::move(skin);
    return true;
}

bool finishSkin(QString* error) {
    if (!gSkin) {
        *error = QStringLiteral("no skin is loaded");
        return false;
    }
    // On failure the archive has dropped its members; it is released with the window built on it.
    return gSkin->finish(error);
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
