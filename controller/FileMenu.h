#pragma once

// Helpers shared by the load and the save side of the scene menu's profile files.

#include "controller/DeviceMirror.h"
#include "model/ProfileFile.h"

#include <QString>

#include <string>

namespace nevrix {

// A path from a dialog as the file functions take it (the system's encoding of file names).
std::string localPath(const QString& path);

// The mirror's scene names in the files' fixed slots, and back.
SceneNames fileSceneNames(const DeviceMirror& mirror);
void takeSceneNames(DeviceMirror& mirror, const SceneNames& names);

} // namespace nevrix
