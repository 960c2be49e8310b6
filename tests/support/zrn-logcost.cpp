// zrn-logcost: what a line of the main log costs in the process's memory,
// as the window's log keeps it (bench/logcost.sh, bench/soak.sh). Feeds
// lines (from a file, cycled) to a read-only, wrapping QPlainTextEdit set up
// like the main window's log, on the offscreen platform; appends --before
// lines first, then --lines more, and reports what the heap's live data and
// the process's RSS gained a line over the second part (each measured after
// malloc_trim), and the time a line took there (appending, showing and,
// folded, folding). With --plain the lines go in one block each; by default
// through TLogKeeper, as in the window.
//
//   zrn-logcost --file LOG [--before N] [--lines N] [--width PX] [--plain]
//
// Prints one line: "logcost: mode=folded before=N lines=N width=PX
// chars_per_line=.. heap_bytes_per_line=.. rss_bytes_per_line=.. us_per_line=..".

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>

#include "tests/support/residentBytes.h"
#include "ui/logKeeper.h"

namespace {

long HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

int Usage()
{
    std::fprintf(stderr, "usage: zrn-logcost --file LOG [--before N] [--lines N] [--width PX] [--plain]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string file;
    long before = 1500;
    long lines = 6000;
    int width = 638;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--file" && hasValue) {
            file = argv[++i];
        } else if (a == "--before" && hasValue) {
            before = std::atol(argv[++i]);
        } else if (a == "--lines" && hasValue) {
            lines = std::atol(argv[++i]);
        } else if (a == "--width" && hasValue) {
            width = std::atoi(argv[++i]);
        } else if (a == "--plain") {
            plain = true;
        } else {
            return Usage();
        }
    }
    std::vector<QString> source;
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            source.push_back(QString::fromStdString(line));
        }
    }
    if (source.empty() || lines <= 0 || before < 0) {
        return Usage();
    }

    QApplication app(argc, argv);
    QPlainTextEdit log;
    SetUpLogView(&log);
    log.resize(width, 147);
    log.show();
    // Plain: a keeper whose recent lines outnumber any run never folds.
    TLogKeeper keeper(&log, plain ? std::numeric_limits<int>::max() / 2 : TLogKeeper::DefaultRecentLines);

    std::size_t next = 0;
    long chars = 0;
    const auto append = [&](long count, bool counted) {
        for (long i = 0; i < count; ++i) {
            const QString& line = source[next];
            next = (next + 1) % source.size();
            if (counted) {
                chars += line.size();
            }
            keeper.Append(line);
            if (i % 8 == 0) {
                QApplication::processEvents();
            }
        }
        QApplication::processEvents();
        malloc_trim(0);
    };

    append(before, false);
    const long heap0 = HeapInUse();
    const long rss0 = static_cast<long>(ResidentBytes());
    const auto start = std::chrono::steady_clock::now();
    append(lines, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long heap1 = HeapInUse();
    const long rss1 = static_cast<long>(ResidentBytes());
    std::printf("logcost: mode=%s before=%ld lines=%ld width=%d chars_per_line=%.1f heap_bytes_per_line=%.0f "
                "rss_bytes_per_line=%.0f us_per_line=%.0f\n",
                plain ? "plain" : "folded", before, lines, width, double(chars) / double(lines),
                double(heap1 - heap0) / double(lines), double(rss1 - rss0) / double(lines), seconds * 1e6 / double(lines));
    return 0;
}
