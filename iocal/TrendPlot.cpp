/*
 * Draws a trend ring's points as a line across the widget. SetTrend copies the ring and
 * SetMinimumSpan changes the axis floor, and each schedules a repaint. paintEvent asks the ring
 * for an axis span and pads it. It writes the span's two ends at the left edge, then maps each
 * point's age and value into the area right of those labels. While the ring gives no span, it
 * shows a waiting text instead.
 */
#include "iocal/TrendPlot.h"

#include <QPainter>
#include <QPainterPath>

#include "calibration/ValueEntry.h"

namespace kestrune::iocal {

CTrendPlot::CTrendPlot(QWidget* parent) : QWidget(parent) {
    // paintEvent fills its whole rectangle itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTrendPlot::SetTrend(const CTrendRing& ring) {
    ring_ = ring;
    update();
}

void CTrendPlot::SetMinimumSpan(float span) {
    // Repaints only when the span really changes.
    if (span != minimumSpan_) {
        minimumSpan_ = span;
        update();
    }
}

void CTrendPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // An empty result leaves nothing to place, so the widget shows the waiting text instead.
    const auto span = ring_.AxisSpan(minimumSpan_);
    if (!span) {
        painter.setPen(palette().placeholderText().color());
        painter.drawText(rect(), Qt::AlignCenter, tr("Waiting for readings"));
        return;
    }
    // A flat line sits in the middle: give the axis a little height of its own.
    float low = span->low;
    float high = span->high;
    // For example, a span from 10 to 20 gets a margin of 1 and draws from 9 to 21. A flat 5 to 5
    // gets 0.01 and draws from 4.99 to 5.01, so high minus low is never zero in place.
    const float margin = std::max((high - low) * 0.1f, 0.01f);
    low -= margin;
    high += margin;

    const QFontMetrics metrics = painter.fontMetrics();
    const QString highText = QString::fromStdString(FormatValue(span->high)).trimmed();
    const QString lowText = QString::fromStdString(FormatValue(span->low)).trimmed();
    // The labels show the unpadded span ends; 8 pixels keep them clear of the plot area.
    const int labelWidth =
        std::max(metrics.horizontalAdvance(highText), metrics.horizontalAdvance(lowText)) + 8;
    const QRectF area = QRectF(rect()).adjusted(labelWidth, 4, -4, -4);

    painter.setPen(palette().text().color());
    painter.drawText(QRect(2, 2, labelWidth - 4, metrics.height()), Qt::AlignRight, highText);
    painter.drawText(QRect(2, height() - metrics.height() - 2, labelWidth - 4, metrics.height()),
                     Qt::AlignRight, lowText);

    // The newest point sits at the right edge, and a point one full window old sits at the left.
    // With a 60000 ms window, a point 30000 ms old lands in the middle.
    const int64_t newest = ring_.Points().back().timeMs;
    const double window = static_cast<double>(ring_.WindowMs());
    auto place = [&](const CTrendRing::Point& p) {
        const double age = static_cast<double>(newest - p.timeMs);
        const double x = area.right() - area.width() * age / window;
        const double y = area.bottom() - area.height() * (p.value - low) / (high - low);
        return QPointF(x, y);
    };
    QPainterPath path(place(ring_.Points().front()));
    for (const auto& p : ring_.Points())
        path.lineTo(place(p));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().highlight().color(), 1.5));
    painter.drawPath(path);
    painter.setBrush(palette().highlight());
    // A dot marks the newest reading at the line's right end.
    painter.drawEllipse(place(ring_.Points().back()), 2.5, 2.5);
}

}  // namespace kestrune::iocal
