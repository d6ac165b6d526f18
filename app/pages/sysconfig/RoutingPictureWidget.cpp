/*
 * Draws a routing diagram from a RoutingPicture record: a background with a border, centred title
 * rows, boxes with captions and optional pin labels, then arrows drawn over them.
 * RoutingPictureWidget stores only a picture number; SetPicture changes it and asks for a new
 * layout and a repaint. sizeHint and paintEvent look the number up with FindRoutingPicture each
 * time, and an unknown number paints nothing and gets a default size.
 */
#include "app/pages/sysconfig/RoutingPictureWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kestrune {

namespace {

const QColor kInk(0, 0, 0);
const QColor kRouteInk(0, 0, 160);
const QColor kBoxFill(255, 255, 224);
const QColor kWhite(255, 255, 255);
const QColor kGrey(192, 192, 192);

void DrawArrow(QPainter& p, const PictureArrow& arrow) {
    const QPointF start(arrow.start.x, arrow.start.y);
    const QPointF end(arrow.end.x, arrow.end.y);
    p.setPen(QPen(kRouteInk, 1.6));
    p.drawLine(start, end);
    // Each side of the head reaches kHead back from the tip at an angle of kSpread either side of
    // the shaft; e.g. for a shaft pointing right the two corners lie 6.30 back and 3.04 above and
    // below the end.
    const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
    constexpr double kHead = 7.0;
    constexpr double kSpread = 0.45;
    QPainterPath head;
    head.moveTo(end);
    head.lineTo(end -
                QPointF(kHead * std::cos(angle - kSpread), kHead * std::sin(angle - kSpread)));
    head.lineTo(end -
                QPointF(kHead * std::cos(angle + kSpread), kHead * std::sin(angle + kSpread)));
    head.closeSubpath();
    p.fillPath(head, kRouteInk);
}

void DrawBox(QPainter& p, const PictureBox& box, const QFont& font, const QFont& pinFont) {
    const QRectF rect(box.rect.x, box.rect.y, box.rect.width, box.rect.height);
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kBoxFill);
    p.drawRect(rect);
    p.setFont(font);
    const bool pins = !box.inLabel.empty();
    // A box with pin labels keeps its caption in the top half; the bottom half shows the out label
    // on the left and the in label on the right.
    const QRectF captionArea = pins ? rect.adjusted(2, 2, -2, -rect.height() / 2) : rect;
    QStringList lines;
    for (const std::string& line : box.lines)
        lines << QString::fromStdString(line);
    p.drawText(captionArea, Qt::AlignCenter, lines.join('\n'));
    if (!pins)
        return;
    p.setFont(pinFont);
    const QRectF pinArea = rect.adjusted(4, rect.height() / 2, -4, -2);
    p.drawText(pinArea, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(box.outLabel));
    p.drawText(pinArea, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(box.inLabel));
}

}  // namespace

void PaintRoutingPicture(QPainter& p, const RoutingPicture& picture) {
    // Saving and restoring hands the caller's painter back with its own pen, brush, font and
    // hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(0, 0, picture.width, picture.height), picture.grey ? kGrey : kWhite);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset puts the one-pixel border on pixel centres, inside the filled area.
    p.drawRect(QRectF(0.5, 0.5, picture.width - 1, picture.height - 1));

    QFont titleFont = p.font();
    titleFont.setPixelSize(12);
    titleFont.setBold(true);
    QFont boxFont = titleFont;
    boxFont.setPixelSize(11);
    QFont pinFont = boxFont;
    pinFont.setBold(false);
    pinFont.setPixelSize(10);

    p.setFont(titleFont);
    int y = 3;
    // Each title takes a 14-pixel row, starting at y = 3, so a second title starts at 17.
    for (const std::string& title : picture.titles) {
        p.setPen(kInk);
        p.drawText(QRect(2, y, picture.width - 4, 14), Qt::AlignHCenter | Qt::AlignVCenter,
                   QString::fromStdString(title));
        y += 14;
    }
    // Boxes are drawn before arrows, so arrow lines and heads always stay on top of box fills.
    for (const PictureBox& box : picture.boxes)
        DrawBox(p, box, boxFont, pinFont);
    for (const PictureArrow& arrow : picture.arrows)
        DrawArrow(p, arrow);
    p.restore();
}

RoutingPictureWidget::RoutingPictureWidget(QWidget* parent) : QWidget(parent) {
    setProperty("controlId", 1061);
}

void RoutingPictureWidget::SetPicture(int number) {
    // Setting the same number again neither relayouts nor repaints.
    if (number == number_)
        return;
    number_ = number;
    updateGeometry();
    update();
}

QSize RoutingPictureWidget::sizeHint() const {
    if (const RoutingPicture* picture = FindRoutingPicture(number_))
        return QSize(picture->width, picture->height);
    // An unknown number still reserves 241 by 181 pixels in the layout.
    return QSize(241, 181);
}

void RoutingPictureWidget::paintEvent(QPaintEvent*) {
    const RoutingPicture* picture = FindRoutingPicture(number_);
    if (!picture)
        return;
    QPainter painter(this);
    PaintRoutingPicture(painter, *picture);
}

}  // namespace kestrune
