/*
 * Puts a view box alone in its own scene. render paints the box area plus a margin onto white;
 * pixelAt maps a data point through the box's group to scene pixels.
 */
#include "dataarea.h"

#include <QGraphicsItemGroup>
#include <QPainter>

#include <cmath>

DataArea::DataArea(double width, double height) : box(new ViewBox)
{
    scene.addItem(box);
    box->resize(width, height);
}

QImage DataArea::render(int margin)
{
    const QRectF area = QRectF(QPointF(), box->size()).adjusted(-margin, -margin, margin, margin);
    QImage image(area.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(), area.size()), area);
    return image;
}

QPoint DataArea::pixelAt(QPointF dataPoint) const
{
    const QPointF position = box->group->mapToScene(dataPoint);
    // floor rather than int truncation keeps a point just left of or above the origin out of pixel
    // 0.
    return QPoint(int(std::floor(position.x())), int(std::floor(position.y())));
}
