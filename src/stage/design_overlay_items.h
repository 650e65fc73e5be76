#pragma once

// The QML side of the design overlay: DesignGrid paints the grid, thirds, centre cross and
// region outlines over the stage box; DesignOverlayModel holds the overlay's state (hover,
// picked colour) and gives the labels and the readout text, and picks a colour by grabbing the
// drawn stage once per tap.

#include "stage/design_overlay.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QSharedPointer>
#include <QVariantList>

#include <optional>
#include <vector>

class QQuickItemGrabResult;

class DesignGrid : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double stageScale READ stageScale WRITE setStageScale NOTIFY stageScaleChanged)
    Q_PROPERTY(double canvasW READ canvasW WRITE setCanvasW NOTIFY canvasChanged)
    Q_PROPERTY(double canvasH READ canvasH WRITE setCanvasH NOTIFY canvasChanged)
    // Region maps in drawing order (see design_overlay::regionFromMap).
    Q_PROPERTY(QVariantList regions READ regions WRITE setRegions NOTIFY regionsChanged)
    // How often the layer was painted (it paints only when what it shows changed). Painting
    // may run on the render thread, so this has no change signal: read it, do not bind it.
    Q_PROPERTY(int paintCount READ paintCount)

public:
    explicit DesignGrid(QQuickItem *parent = nullptr);

    double stageScale() const { return _scale; }
    void setStageScale(double scale);
    double canvasW() const { return _canvasW; }
    void setCanvasW(double w);
    double canvasH() const { return _canvasH; }
    void setCanvasH(double h);
    QVariantList regions() const { return _regionMaps; }
    void setRegions(const QVariantList &regions);
    int paintCount() const { return _paintCount; }

    void paint(QPainter *painter) override;

signals:
    void stageScaleChanged();
    void canvasChanged();
    void regionsChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    double _scale = 0;
    double _canvasW = 0;
    double _canvasH = 0;
    QVariantList _regionMaps;
    std::vector<design_overlay::Region> _regions;
    int _paintCount = 0;
};

class DesignOverlayModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(double stageScale READ stageScale WRITE setStageScale NOTIFY scaleChanged)
    Q_PROPERTY(double canvasW READ canvasW WRITE setCanvasW NOTIFY changed)
    Q_PROPERTY(double canvasH READ canvasH WRITE setCanvasH NOTIFY changed)
    Q_PROPERTY(QVariantList regions READ regions WRITE setRegions NOTIFY regionsChanged)
    // The window's logical size and pixel ratio, for the readout.
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY changed)
    Q_PROPERTY(bool hovering READ hovering NOTIFY changed)
    Q_PROPERTY(QPointF hover READ hover NOTIFY changed)
    Q_PROPERTY(bool hasPick READ hasPick NOTIFY changed)
    Q_PROPERTY(QColor pickedColor READ pickedColor NOTIFY changed)
    Q_PROPERTY(QPointF pickedAt READ pickedAt NOTIFY changed)
    Q_PROPERTY(QString readout READ readout NOTIFY changed)
    // One entry per labelled region: x, y (overlay pixels), text, nav (bool), hasColor, color.
    Q_PROPERTY(QVariantList labels READ labels NOTIFY labelsChanged)

public:
    explicit DesignOverlayModel(QObject *parent = nullptr);

    QString target() const { return _target; }
    void setTarget(const QString &target);
    double stageScale() const { return _scale; }
    void setStageScale(double scale);
    double canvasW() const { return _canvasW; }
    void setCanvasW(double w);
    double canvasH() const { return _canvasH; }
    void setCanvasH(double h);
    QVariantList regions() const { return _regionMaps; }
    void setRegions(const QVariantList &regions);
    double windowWidth() const { return _window.width(); }
    void setWindowWidth(double w);
    double windowHeight() const { return _window.height(); }
    void setWindowHeight(double h);
    double devicePixelRatio() const { return _dpr; }
    void setDevicePixelRatio(double dpr);
    bool hovering() const { return _hover.has_value(); }
    QPointF hover() const { return _hover.value_or(QPointF()); }
    bool hasPick() const { return _picked.has_value(); }
    QColor pickedColor() const { return _picked.value_or(QColor()); }
    QPointF pickedAt() const { return _pickedAt.value_or(QPointF()); }
    QString readout() const;
    QVariantList labels() const { return _labels; }

    // The mouse is over the overlay at p (overlay pixels).
    Q_INVOKABLE void setHover(QPointF p);
    // The mouse left the overlay.
    Q_INVOKABLE void clearHover();
    // Picks the colour of `content` (the drawn stage box) under overlay point p: renders it
    // once at pixel ratio 1 and reads that pixel. A pick that fails clears the colour and still
    // records the position. `pickDone` follows when the colour (or none) is known.
    Q_INVOKABLE void pick(QQuickItem *content, QPointF p);

signals:
    void changed();
    void scaleChanged();
    void regionsChanged();
    void labelsChanged();
    void pickDone();

private:
    void _finishPick(std::optional<QColor> colour, QPointF at);
    void _relabel();

    QString _target;
    double _scale = 0;
    double _canvasW = 0;
    double _canvasH = 0;
    QVariantList _regionMaps;
    QSizeF _window;
    double _dpr = 1;
    std::optional<QPointF> _hover;
    std::optional<QColor> _picked;
    std::optional<QPointF> _pickedAt;
    QVariantList _labels;
    // The grab of the pick in flight.
    QSharedPointer<QQuickItemGrabResult> _grab;
};
