#pragma once

// The tuning sheet: a PDF an installer hands the customer and keeps for the next visit, with the
// device and model, the date, and per output channel its role, level, delay, phase, mute,
// crossover, active bands and response curve (computed and scaled as the window's curve is).

#include "model/Profile.h"

#include <QString>

namespace nevrix {

struct SheetHeader {
    QString device; // the device's path or name; empty for a file
    QString model;  // the model's name
    QString date;   // as it is printed
};

inline constexpr int kSheetChannelsPerPage = 4;

// Pages a sheet of `channels` output channels takes.
inline int tuningSheetPages(int channels) {
    return channels <= 0 ? 1 : (channels + kSheetChannelsPerPage - 1) / kSheetChannelsPerPage;
}

// Writes the sheet of the profile's output channels to path. Needs a QGuiApplication (fonts).
// Returns false with a reason when the file cannot be written.
bool writeTuningSheet(const Profile& profile, const SheetHeader& header, const QString& path, QString* error);

} // namespace nevrix
