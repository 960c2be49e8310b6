// The heap's free pages given back to the system: after a burst of small
// blocks is freed behind one still held (so that the heap cannot simply
// shrink from its top), the process is that much smaller again.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include <QtTest>

#include "platform/heapMemory.h"
#include "tests/support/residentBytes.h"

class TestHeapMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freePagesGoBack()
    {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
        QSKIP("only glibc's own allocator gives free pages back");
#else
        constexpr std::size_t kBlock = 1024;
        constexpr std::size_t kBlocks = 32 * 1024; // 32 MB in blocks the heap itself serves
        std::vector<std::unique_ptr<char[]>> blocks;
        blocks.reserve(kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            blocks.emplace_back(new char[kBlock]);
            std::fill_n(blocks.back().get(), kBlock, static_cast<char>(i)); // in memory, page by page
        }
        auto held = std::make_unique<char[]>(kBlock); // above them all
        held[0] = 1;
        blocks.clear();
        const std::size_t before = ResidentBytes();
        ReturnFreeHeap();
        const std::size_t after = ResidentBytes();
        QVERIFY2(before > after + 16 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2 bytes in memory").arg(before).arg(after)));
        QCOMPARE(held[0], char(1));
#endif
    }
};

QTEST_GUILESS_MAIN(TestHeapMemory)
#include "tst_heapMemory.moc"
