#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSize>
#include <QStringList>
#include <QTextItem>

#include <climits>

namespace kelvo::test {

// A paint device that keeps the texts drawn on it, as the painter hands them over: what a delegate
// really shows of a text it had to cut.
class DrawnTexts : public QPaintDevice {
public:
    explicit DrawnTexts(QSize size) : engine_(this), size_(size) {}
    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&engine_); }
    QStringList texts;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        default: return 96; // the logical and physical resolutions of a plain screen
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(DrawnTexts* device) : device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { device_->texts << item.text(); }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        DrawnTexts* device_;
    };
    Engine engine_;
    QSize size_;
};

} // namespace kelvo::test
