#pragma once

#include "viewbox.h"

#include <QGraphicsScene>
#include <QImage>

// A view box alone in a scene, rendered onto white for checks at chosen pixels.
class DataArea
{
public:
    DataArea(double width, double height);

    // The data area and `margin` pixels of the scene around it.
    QImage render(int margin = 0);
    // The pixel that holds a data point.
    QPoint pixelAt(QPointF dataPoint) const;

    QGraphicsScene scene;
    ViewBox *box;
};
