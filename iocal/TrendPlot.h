#pragma once

#include <QWidget>

#include "calibration/TrendRing.h"

namespace kestrune::iocal {

// A small plot of a live reading over the last minute: the ring's points as a line, time
// running to the right up to the newest point, the value axis fitted to what the ring holds but
// never narrower than a minimum span (with the axis's ends written at the left edge).
class CTrendPlot : public QWidget {
    Q_OBJECT
public:
    explicit CTrendPlot(QWidget* parent = nullptr);
    // Copies the points to draw.
    void SetTrend(const CTrendRing& ring);
    // The value axis spans at least this much.
    void SetMinimumSpan(float span);
    const CTrendRing& Trend() const { return ring_; }
    QSize sizeHint() const override { return {320, 90}; }
    QSize minimumSizeHint() const override { return {160, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CTrendRing ring_;
    float minimumSpan_ = 0.0f;
};

}  // namespace kestrune::iocal
