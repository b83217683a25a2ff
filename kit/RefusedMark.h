#pragma once

// An edit that refused its text shows so for a moment (the theme draws it red), then looks as
// before. Every edit that refuses text uses this one mark, so they all look and behave alike.

class QWidget;

namespace nevrix::kit {

inline constexpr int kRefusedMarkMs = 1000;

// Marks w as refused for kRefusedMarkMs; a second refusal meanwhile starts the time again.
void markRefused(QWidget* w);
bool isMarkedRefused(const QWidget* w);

} // namespace nevrix::kit
