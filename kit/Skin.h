#pragma once

// The skin of the current pass of the start-up loop: prepared before the main window is built and
// released after it is gone. Everything runs on the user-interface thread.

#include "kit/SkinArchive.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace nevrix::kit {

// Opens `data` as the skin archive with `password` and makes it the current skin. On failure the
// current skin is left empty and `error` says why.
bool prepareSkin(const QByteArray& data, const std::string& password, QString* error);
void releaseSkin();

// The current skin, or nullptr before prepareSkin succeeded.
const SkinArchive* currentSkin();

// A member of the current skin; empty when there is no skin or no such member.
QByteArray skinMember(const QString& path);

} // namespace nevrix::kit
