// Matching benchmark: compares generated pairs of line tables of 1,000,000 lines each
// (identical, 1% changed, a 10% block moved, the quadratic anchor search) and smaller
// pairs with no line in common, and reports time, lines per second and allocations.
//
// Usage: bench_match [lines of the no-common pairs, default 40000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compare/diff_list.h"
#include "support/alloc.h"
#include "text/crc.h"
#include "text/hashed_text_file.h"

namespace {

constexpr int LINES = 1000000;  // lines per text of the large pairs

struct Line {
    std::uint16_t crc16;
    std::uint32_t crc32;
};

// The hashes of the text "line <id>", as loading would compute them.
Line textLine(std::uint32_t id) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "line %u", id);
    std::uint16_t c16 = 0xFFFF;
    std::uint32_t c32 = 0xFFFFFFFFu;
    for (int i = 0; i < n; i++) {
        c16 = crc16Update(c16, static_cast<unsigned char>(text[i]));
        c32 = crc32Update(c32, static_cast<unsigned char>(text[i]));
    }
    return {c16, c32};
}

std::vector<Line> textLines(std::uint32_t firstId, int count) {
    std::vector<Line> out;
    out.reserve(count);
    for (int i = 0; i < count; i++) out.push_back(textLine(firstId + i));
    return out;
}

std::unique_ptr<HashedTextFile> tableOf(const std::vector<Line>& lines) {
    std::unique_ptr<HashedTextFile> table(new HashedTextFile);
    if (table == nullptr) return nullptr;
    for (size_t i = 0; i < lines.size(); i++) {
        if (table->addLine(static_cast<std::int32_t>(i), lines[i].crc16, lines[i].crc32) != 0)
            return nullptr;
        table->countOccurrence(lines[i].crc16);
    }
    return table;
}

// Lines of text 1 whose CRC-16 occurs exactly once in each text.
long uniqueLines(const std::vector<Line>& t1, const std::vector<Line>& t2) {
    std::vector<int> n1(65536), n2(65536);
    for (const Line& l : t1) n1[l.crc16]++;
    for (const Line& l : t2) n2[l.crc16]++;
    long unique = 0;
    for (const Line& l : t1) unique += n1[l.crc16] == 1 && n2[l.crc16] == 1;
    return unique;
}

void run(const char* name, const std::vector<Line>& t1, const std::vector<Line>& t2) {
    auto table1 = tableOf(t1);
    auto table2 = tableOf(t2);
    if (table1 == nullptr || table2 == nullptr) {
        std::printf("%-28s cannot build the tables\n", name);
        return;
    }
    DiffList diffList;  // a fresh list per comparison, as each run has its own
    diffList.contextLines = 1;
    resetAllocationCount();
    auto start = std::chrono::steady_clock::now();
    int result = diffList.compareText(table1.get(), table2.get(), nullptr);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long allocations = allocationCount();
    long blocks = (diffList.count + DIFF_BLOCK_RECORDS - 1) / DIFF_BLOCK_RECORDS;
    long differences = 0;
    for (std::int32_t i = 0; i < diffList.count; i++) {
        differences += (diffList.recordAt(i)->flags & REC_DIFFERENT) != 0;
    }
    double lines = static_cast<double>(t1.size() + t2.size());
    std::printf("%-28s %8zu %8zu %8ld %9.3f s %12.0f lines/s %8d rows %8ld diff  alloc %ld%s\n",
                name, t1.size(), t2.size(), uniqueLines(t1, t2), seconds, lines / seconds,
                diffList.count, differences, allocations,
                allocations == blocks       ? " (list blocks only)"
                : allocations == blocks + 3 ? " (list blocks and the 3 index blocks)"
                                            : " (MORE than the list and index blocks)");
    if (result != 0) std::printf("  result %d\n", result);
    diffList.clear();
}

}  // namespace

int main(int argc, char** argv) {
    int noCommonLines = argc > 1 ? std::atoi(argv[1]) : 40000;
    std::mt19937 rng(12345);
    std::printf("%-28s %8s %8s %8s %11s %18s %13s %13s\n", "pair", "lines1", "lines2", "unique",
                "time", "speed", "rows", "differences");

    std::vector<Line> base = textLines(0, LINES);
    run("identical", base, base);

    // 1% of the lines of text 2 replaced by new lines at random places.
    std::vector<Line> changed = base;
    for (int i = 0; i < LINES / 100; i++) changed[rng() % LINES] = textLine(LINES + i);
    run("1% changed", base, changed);

    // The 100,000 lines from 200,000 on moved to stand after line 800,000.
    std::vector<Line> moved(base.begin(), base.begin() + 200000);
    moved.insert(moved.end(), base.begin() + 300000, base.begin() + 800000);
    moved.insert(moved.end(), base.begin() + 200000, base.begin() + 300000);
    moved.insert(moved.end(), base.begin() + 800000, base.end());
    run("10% block moved", base, moved);

    // Unique lines whose partners lie behind the mismatch in text 2: text 1 is
    // G, M..., X..., W... and text 2 is X..., G, M..., Z..., W.... The K lines X (and
    // G) have CRC-16 values of their own; the fillers M, Z, W share 256 values and
    // differ in their CRC-32. Each X is sought in vain through the rest of text 2,
    // once by the anchor search and once by the gap fill.
    const int K = 2000, M = 400000, Z = 2000;
    const int W = LINES - 1 - M - K;
    auto filler = [](std::uint32_t id) {
        return Line{static_cast<std::uint16_t>(0x100 + (id & 0xFF)), 0x80000000u + id};
    };
    std::vector<Line> q1, q2;
    std::vector<Line> xs, ms, zs, ws;
    for (int i = 0; i < K; i++) xs.push_back({static_cast<std::uint16_t>(0x1000 + i), 1u + i});
    for (int i = 0; i < M; i++) ms.push_back(filler(i));
    for (int i = 0; i < Z; i++) zs.push_back(filler(M + i));
    for (int i = 0; i < W; i++) ws.push_back(filler(M + Z + i));
    const Line g = {0x0FFF, 0x7FFFFFFFu};
    q1.push_back(g);
    q1.insert(q1.end(), ms.begin(), ms.end());
    q1.insert(q1.end(), xs.begin(), xs.end());
    q1.insert(q1.end(), ws.begin(), ws.end());
    q2 = xs;
    q2.push_back(g);
    q2.insert(q2.end(), ms.begin(), ms.end());
    q2.insert(q2.end(), zs.begin(), zs.end());
    q2.insert(q2.end(), ws.begin(), ws.end());
    run("quadratic anchor search", q1, q2);

    // No line in common: every line of text 1 is sought through all of text 2.
    for (int n = noCommonLines / 4; n <= noCommonLines; n *= 2) {
        char name[40];
        std::snprintf(name, sizeof name, "no line in common");
        run(name, textLines(0, n), textLines(LINES * 2, n));
    }
    return 0;
}
