#pragma once

// The skin archive compiled into the program, and the password it was packed with.

#include <QByteArray>

#include <string>

namespace nevrix {

QByteArray builtInSkinData();
std::string builtInSkinPassword();

} // namespace nevrix
