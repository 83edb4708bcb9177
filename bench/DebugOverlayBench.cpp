// The debug overlay's cost of one frame: ten touches drawn over a 1920 x 1080 display, into the
// same kind of raster image that the window's backing store is.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/PXMTouch.h"
#include "ui/DebugView.h"

namespace {

std::vector<std::shared_ptr<mivu::PXMTouch>> tenTouches() {
    const uint64_t phases[] = {mivu::PXMTouchPhaseBegan, mivu::PXMTouchPhaseMoved,
                               mivu::PXMTouchPhaseStationary, mivu::PXMTouchPhaseEnded,
                               mivu::PXMTouchPhaseCancelled};
    std::vector<std::shared_ptr<mivu::PXMTouch>> touches;
    for (int index = 0; index < 10; ++index) {
        auto touch = std::make_shared<mivu::PXMTouch>(index, 0x01100000);
        touch->phase = phases[index % 5];
        touch->confidenceFlag = index % 2 == 0;
        touch->location = {0.08 + 0.09 * index, 0.3 + 0.04 * index};
        touches.push_back(touch);
    }
    return touches;
}

void BM_DebugOverlayFrameTenTouches(benchmark::State& state) {
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    mivu::ui::DebugView view;
    view.pixelsPerMM = 1920 / 527.0;  // a 24-inch 1080p display
    auto touches = tenTouches();
    for (auto _ : state) {
        QPainter painter(&frame);
        view.paint(painter, frame.size(), touches);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_DebugOverlayFrameTenTouches)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Fonts need a GUI application; no display is needed to draw into an image.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
