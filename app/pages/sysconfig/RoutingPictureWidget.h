#pragma once

#include <QWidget>

#include "sysconfig/RoutingPictures.h"

class QPainter;

namespace kestrune {

// Draws one routing picture of the table at its own size: the title lines, the three boxes
// with their pins, and an arrow for every route; the restricted variant on grey.
void PaintRoutingPicture(QPainter& painter, const RoutingPicture& picture);

// The picture control of the family pages (control 1061).
class RoutingPictureWidget : public QWidget {
    Q_OBJECT
public:
    explicit RoutingPictureWidget(QWidget* parent = nullptr);

    // Shows the picture with that number; an unknown number shows nothing.
    void SetPicture(int number);
    int Picture() const { return number_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_ = -1;
};

}  // namespace kestrune
