#pragma once

// Stands where the equalizer curve goes (markup class "Curve", control "equalizer") until the
// curve control exists: the plot area with its frequency and gain grid.

#include <QWidget>

namespace nevrix {

class CurvePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit CurvePlaceholder(QWidget* parent = nullptr);

    // Registers the class "Curve" with the layout loader, unless a real curve is registered.
    static void registerClass();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nevrix
