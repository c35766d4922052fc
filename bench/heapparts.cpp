// Heap held by parts of the window, each printed beside a baseline built in the same run:
// - the 128 tiles of the values page, beside 128 bare widgets in the same grid;
// - the main window as it starts and is shown, beside a bare window of the same size;
// - the service panel when it is first opened.
// The heap is what malloc has handed out and not got back (mallinfo2, all arenas). Run it in a
// copy of the working directory (bench/heapparts.sh), headless.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "widgets/mkpwidget.h"
#include "widgets/tilegridwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <malloc.h>

#include <cstdio>
#include <functional>

namespace {

qint64 heap()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd); // small blocks, and large ones mapped on their own
}

void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Heap that building and showing leaves held.
qint64 heldBy(const std::function<void()>& build)
{
    settle();
    const qint64 before = heap();
    build();
    settle();
    return heap() - before;
}

void print(const char* what, qint64 bytes, const char* base, qint64 baseBytes, int per = 1)
{
    std::printf("  %-34s %8.1f KiB   %-30s %8.1f KiB   over it: %8.1f KiB", what, bytes / 1024.0,
                base, baseBytes / 1024.0, (bytes - baseBytes) / 1024.0);
    if (per > 1)
        std::printf(", %.2f KiB each of %d", (bytes - baseBytes) / 1024.0 / per, per);
    std::printf("\n");
}

// The values page's grid filled with tiles made by `make`, shown at the window's size.
TileGridWidget* grid(const std::function<QWidget*(QWidget*)>& make)
{
    auto* g = new TileGridWidget;
    for (int r = 0; r < TileGridWidget::rows; ++r)
        for (int c = 0; c < TileGridWidget::columns; ++c)
            g->setTile(r, c, make(g));
    g->resize(1166, 557);
    g->show();
    return g;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    // As main() sets the program up.
    startup::applyLook();
    // Caches every window fills once (fonts, style) are filled before anything is measured.
    QLabel warmUp(QStringLiteral("Напряжение 12,00 B"));
    warmUp.show();
    settle();

    const int tiles = TileGridWidget::rows * TileGridWidget::columns;
    std::printf("heap held (mallinfo2), KiB:\n");
    TileGridWidget* bare = nullptr;
    const qint64 bareGrid = heldBy([&] { bare = grid([](QWidget* p) { return new QWidget(p); }); });
    const qint64 pictures = heldBy([] { MKPWidget::initGraphics(); });
    TileGridWidget* real = nullptr;
    const qint64 tileGrid =
        heldBy([&] { real = grid([](QWidget* p) { return new MKPWidget(p); }); });
    print("128 tiles in the grid", tileGrid, "128 bare widgets in it", bareGrid, tiles);
    print("tile pictures, shared", pictures, "(none)", 0);
    delete bare;
    delete real;

    QWidget* plain = nullptr;
    const qint64 plainWindow = heldBy([&] {
        plain = new QWidget;
        plain->resize(1166, 557);
        plain->show();
    });
    MainWindow* w = nullptr;
    const qint64 window = heldBy([&] {
        w = new MainWindow;
        w->resize(1166, 557);
        w->show();
    });
    print("main window, shown", window, "bare window, shown", plainWindow);
    const qint64 panel = heldBy([&] { w->setCurrentMode(4); });
    print("service panel, first opened", panel, "(none)", 0);
    delete w;
    delete plain;
    return 0;
}
