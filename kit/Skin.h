#pragma once

// The skin of the current pass of the start-up loop: prepared before the main window is built and
// released after it is gone. It is touched on the user-interface thread only; the archive checks
// its members on a thread of its own (SkinArchive::begin).

#include "kit/SkinArchive.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace nevrix::kit {

// Opens `data` as the skin archive with `password` and makes it the current skin. On failure the
// current skin is left empty and `error` says why.
bool prepareSkin(const QByteArray& data, const std::string& password, QString* error);
// The same in two halves, so that the first window is built while the members are checked:
// beginSkin makes the archive current once its sizes and resource index are checked, finishSkin
// waits for the check of every member. A window built before finishSkin failed must not be shown.
bool beginSkin(const QByteArray& data, const std::string& password, QString* error);
bool finishSkin(QString* error);
void releaseSkin();

// The current skin, or nullptr before prepareSkin succeeded.
const SkinArchive* currentSkin();

// A member of the current skin; empty when there is no skin or no such member.
QByteArray skinMember(const QString& path);

} // namespace nevrix::kit
