#pragma once

#include <QGraphicsView>

class QGraphicsWidget;

// A view whose one central graphics widget always fills it; no scrolling and
// no wheel handling of its own.
class GraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit GraphicsView(QWidget *parent = nullptr);

    void setCentralItem(QGraphicsWidget *widget);

    QGraphicsWidget *centralItem = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
