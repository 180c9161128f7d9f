// Tests of the ZIP member reader: archives written byte by byte (streamed members, Zip64
// sizes, damaged and crafted headers) and archives made by zip and Python's zipfile,
// checked against what unzip lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "files/dir_listing.h"
#include "common/scratch_dir.h"

namespace {

// The CRC-32 that archives store for bytes, bit by bit.
std::uint32_t crc32Of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using Listing = std::vector<std::pair<std::string, std::int32_t>>;

std::string le16(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
std::string le64(std::uint64_t v) {
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

std::string zip64Field(const std::vector<std::uint64_t>& values) {
    std::string data;
    for (std::uint64_t v : values) data += le64(v);
    return le16(1) + le16(static_cast<std::uint32_t>(data.size())) + data;
}

// A local file header; nameLength < 0 takes the name's own length.
std::string localHeader(const std::string& name, std::uint32_t compressed,
                        std::uint32_t uncompressed, std::uint16_t flags = 0,
                        const std::string& extra = "", int nameLength = -1, std::uint16_t time = 0,
                        std::uint16_t date = 0) {
    std::uint32_t length = nameLength < 0 ? static_cast<std::uint32_t>(name.size())
                                          : static_cast<std::uint32_t>(nameLength);
    return le32(0x04034B50) + le16(20) + le16(flags) + le16(0) + le16(time) + le16(date) + le32(0) +
           le32(compressed) + le32(uncompressed) + le16(length) +
           le16(static_cast<std::uint32_t>(extra.size())) + name + extra;
}

std::string centralHeader(const std::string& name, std::uint32_t compressed,
                          std::uint32_t uncompressed, std::uint32_t offset, std::uint16_t flags,
                          const std::string& extra = "") {
    return le32(0x02014B50) + le16(20) + le16(20) + le16(flags) + le16(0) + le16(0) + le16(0) +
           le32(0) + le32(compressed) + le32(uncompressed) +
           le16(static_cast<std::uint32_t>(name.size())) +
           le16(static_cast<std::uint32_t>(extra.size())) + le16(0) + le16(0) + le16(0) + le32(0) +
           le32(offset) + name + extra;
}

std::string endRecord(std::uint32_t entries, std::uint32_t size, std::uint32_t offset,
                      const std::string& comment = "") {
    return le32(0x06054B50) + le16(0) + le16(0) + le16(entries) + le16(entries) + le32(size) +
           le32(offset) + le16(static_cast<std::uint32_t>(comment.size())) + comment;
}

// How a member written by build() carries its sizes.
enum Kind {
    Plain,          // sizes in the local header
    Streamed,       // flag bit 3, zero local sizes, descriptor with signature
    StreamedNoSig,  // the same, descriptor without signature
    Streamed64,     // flag bit 3, 0xFFFFFFFF local sizes and a Zip64 extra of zeros,
                    // 8-byte descriptor sizes, central sizes in the central Zip64 extra
    Local64,        // 0xFFFFFFFF local sizes, real ones in the local Zip64 extra
    Central64,      // 0xFFFFFFFF local sizes, no Zip64 extra: sizes only in the central directory
};

struct Member {
    std::string name;
    std::string data;
    Kind kind = Plain;
    std::uint64_t size = ~0ull;  // uncompressed size to record; ~0: data's length
    std::string before = "";     // bytes written before the local header
    std::int64_t localCompressed = -1;  // a Plain member's local compressed size, -1: true
    bool noSignature = false;    // the local header's signature overwritten
};

struct BuildOptions {
    bool central = true;
    bool reverseCentral = false;
    std::string comment;
    std::string prefix = "";     // bytes before the archive
    bool prefixCounted = false;  // the offsets count the prefix
};
const BuildOptions NO_CENTRAL{false, false, ""};
const BuildOptions REVERSED_CENTRAL{true, true, ""};

// An archive of stored members with a central directory (unless left out).
std::string build(const std::vector<Member>& members, BuildOptions options = {}) {
    std::string bytes = options.prefixCounted ? options.prefix : "";
    std::vector<std::string> centrals;
    for (const Member& m : members) {
        bytes += m.before;
        std::uint32_t offset = static_cast<std::uint32_t>(bytes.size());
        std::uint64_t comp = m.data.size();
        std::uint64_t uncomp = m.size == ~0ull ? comp : m.size;
        std::uint32_t c32 = static_cast<std::uint32_t>(comp),
                      u32 = static_cast<std::uint32_t>(uncomp);
        std::uint16_t flags = 0;
        std::string central;
        switch (m.kind) {
            case Plain:
                bytes += localHeader(m.name,
                                     m.localCompressed < 0
                                         ? c32
                                         : static_cast<std::uint32_t>(m.localCompressed),
                                     u32) +
                         m.data;
                central = centralHeader(m.name, c32, u32, offset, 0);
                break;
            case Streamed:
            case StreamedNoSig:
                flags = 8;
                bytes += localHeader(m.name, 0, 0, flags) + m.data;
                bytes +=
                    (m.kind == Streamed ? le32(0x08074B50) : "") + le32(0) + le32(c32) + le32(u32);
                central = centralHeader(m.name, c32, u32, offset, flags);
                break;
            case Streamed64:
                flags = 8;
                bytes +=
                    localHeader(m.name, 0xFFFFFFFF, 0xFFFFFFFF, flags, zip64Field({0, 0})) + m.data;
                bytes += le32(0x08074B50) + le32(0) + le64(comp) + le64(uncomp);
                central = centralHeader(m.name, 0xFFFFFFFF, 0xFFFFFFFF, offset, flags,
                                        zip64Field({uncomp, comp}));
                break;
            case Local64:
                bytes +=
                    localHeader(m.name, 0xFFFFFFFF, 0xFFFFFFFF, 0, zip64Field({uncomp, comp})) +
                    m.data;
                central = centralHeader(m.name, c32, u32, offset, 0);
                break;
            case Central64:
                bytes +=
                    localHeader(m.name, 0xFFFFFFFF, 0xFFFFFFFF, 0, le16(0x5455) + le16(1) + "x") +
                    m.data;
                central = centralHeader(m.name, c32, u32, offset, 0);
                break;
        }
        if (m.noSignature)
            bytes.replace(offset, 4, "JUNK");
        centrals.push_back(central);
    }
    if (!options.central)
        return bytes;
    if (options.reverseCentral)
        std::reverse(centrals.begin(), centrals.end());
    std::uint32_t directoryOffset = static_cast<std::uint32_t>(bytes.size());
    for (const std::string& c : centrals) bytes += c;
    bytes += endRecord(static_cast<std::uint32_t>(centrals.size()),
                       static_cast<std::uint32_t>(bytes.size() - directoryOffset),
                       directoryOffset, options.comment);
    return options.prefixCounted ? bytes : options.prefix + bytes;
}

// Scans an archive file; result is the scan's result, damaged the listing's mark.
Listing scanArchive(const std::string& path, int* result = nullptr, bool* damaged = nullptr) {
    DirListing listing;
    int r = listing.scan(path.c_str());
    if (result != nullptr)
        *result = r;
    if (damaged != nullptr)
        *damaged = listing.damaged;
    Listing out;
    for (std::int32_t i = 0; i < listing.count; ++i)
        out.emplace_back(listing.entryAt(i)->name, listing.entryAt(i)->size);
    return out;
}

Listing scanBytes(const std::string& bytes, int* result = nullptr, bool* damaged = nullptr) {
    ScratchDir::write("t.zip", bytes);
    return scanArchive("t.zip", result, damaged);
}

class Zip : public ::testing::Test {
protected:
    ScratchDir scratch;
};

struct CraftedCase {
    const char* what;
    std::string bytes;
    Listing expected;
    bool damaged;  // the central directory is missing or names a member not listed
};

TEST_F(Zip, CraftedArchives) {
    const std::string good = localHeader("ONE.TXT", 3, 3) + "abc";
    // Compressed sizes whose 32-bit sum with the header would step back to offset 0.
    const std::uint32_t backToZero = 0u - static_cast<std::uint32_t>(30 + 5);
    const std::uint32_t backToStart = 0u - static_cast<std::uint32_t>(good.size() + 30 + 5);
    // A streamed member S whose central directory lists only the member X before it.
    const std::string unknownStreamed = localHeader("X", 0, 0) + localHeader("S", 0, 0, 8) +
                                        "data" + le32(0) + le32(4) + le32(4) +
                                        centralHeader("X", 0, 0, 0, 0) + endRecord(1, 47, 31 + 47);
    // Archives without a central directory list what their local headers give, and are
    // damaged: nothing tells whether members are missing.
    const CraftedCase cases[] = {
        {"not an archive", "hello, world\n", {}, true},
        {"empty file", "", {}, true},
        {"empty archive", endRecord(0, 0, 0), {}, false},
        {"truncated first header", good.substr(0, 20), {}, true},
        {"truncated second header", good + good.substr(0, 29), {{"ONE.TXT", 3}}, true},
        {"truncated name", localHeader("NAME", 0, 0, 0, "", 10), {}, true},
        {"name length 500 without central directory",
         good + localHeader(std::string(500, 'n'), 0, 0) + good,
         {{"ONE.TXT", 3}, {"NNNNNNNN", 0}, {"ONE.TXT", 3}},
         true},
        {"names of 499, 500 and 4,000 bytes cut after the last backslash",
         build({{std::string(499, 'n'), "1"},
                {"A", "a"},
                {std::string(300, 'd') + "\\" + std::string(200, 'l') + ".text", "22"},
                {std::string(3990, 'x') + "\\last.c", "333"},
                {"Z", ""}}),
         {{"NNNNNNNN", 1}, {"A", 1}, {"LLLLLLLL.TEX", 2}, {"LAST.C", 3}, {"Z", 0}},
         false},
        {"directories in names",
         build({{"SRC/MAIN.C", "x"},
                {"SRC\\MAIN.C", "yy"},
                {"docs/readme.txt", ""},
                {"c:\\x\\y z.txt", "z"}}),
         {{"SRC/MAIN.C", 1}, {"MAIN.C", 2}, {"DOCS/REA.TXT", 0}, {"YZ.TXT", 1}},
         false},
        {"size wrapping back to the first header",
         localHeader("W.BIN", backToZero, 7) + good + good,
         {{"W.BIN", 7}},
         true},
        {"size wrapping back to an earlier header",
         good + localHeader("W.BIN", backToStart, 7) + good,
         {{"ONE.TXT", 3}, {"W.BIN", 7}},
         true},
        {"size just past 31 bits", localHeader("W.BIN", 0x7FFFFFFF, 1) + good, {{"W.BIN", 1}}, true},
        {"plain members without central directory",
         build({{"A", "1"}, {"B", "22"}}, NO_CENTRAL),
         {{"A", 1}, {"B", 2}},
         true},
        {"streamed members among plain ones",
         build({{"S1.TXT", "hello", Streamed},
                {"P.TXT", "pp"},
                {"S2.TXT", "", Streamed},
                {"S3.TXT", "abc", StreamedNoSig},
                {"LAST", "zz"}}),
         {{"S1.TXT", 5}, {"P.TXT", 2}, {"S2.TXT", 0}, {"S3.TXT", 3}, {"LAST", 2}},
         false},
        // Sizes beyond 31 bits are given as the largest size a DOS entry holds.
        {"streamed members with Zip64 descriptors",
         build({{"A.BIN", "abcdefgh", Streamed64},
                {"B.BIN", "x", Streamed64, 5000000000ull},
                {"C", "c"}}),
         {{"A.BIN", 8}, {"B.BIN", 2147483647}, {"C", 1}},
         false},
        {"Zip64 sizes in the local header",
         build({{"L.BIN", "1234", Local64},
                {"H.BIN", "5", Local64, 0x100000005ull},
                {"G.BIN", "6", Local64, 0x80000000ull},
                {"F.BIN", "7", Local64, 0x7FFFFFFFull},
                {"END", ""}}),
         {{"L.BIN", 4}, {"H.BIN", 2147483647}, {"G.BIN", 2147483647}, {"F.BIN", 2147483647},
          {"END", 0}},
         false},
        {"32-bit sizes of 2 GiB and more",
         build({{"A", "a", Plain, 0x80000000ull}, {"B", "b", Plain, 0xFFFFFFFFull - 1}}),
         {{"A", 2147483647}, {"B", 2147483647}},
         false},
        {"Zip64 sizes only in the central directory",
         build({{"C.BIN", "123", Central64}, {"END", "e"}}),
         {{"C.BIN", 3}, {"END", 1}},
         false},
        {"central directory in another order",
         build({{"A", "a", Streamed}, {"B", "bb", Streamed}, {"C", "ccc", Streamed}},
               REVERSED_CENTRAL),
         {{"A", 1}, {"B", 2}, {"C", 3}},
         false},
        {"an archive comment after the end record",
         build({{"A", "a", Streamed}, {"B", "bb"}},
               BuildOptions{true, false, std::string(300, 'c') + "PK", "", false}),
         {{"A", 1}, {"B", 2}},
         false},
        {"a digital signature record closing the central directory",
         [] {
             // A, B, then their central entries and a signature record of 4 data
             // bytes, counted in the directory's size.
             std::string bytes = localHeader("A", 1, 1) + "a" + localHeader("B", 2, 2) + "bb";
             std::string central = centralHeader("A", 1, 1, 0, 0) + centralHeader("B", 2, 2, 32, 0) +
                                   le32(0x05054B50) + le16(44) + std::string(44, 's');
             return bytes + central +
                    endRecord(2, static_cast<std::uint32_t>(central.size()),
                              static_cast<std::uint32_t>(bytes.size()));
         }(),
         {{"A", 1}, {"B", 2}},
         false},
        {"streamed member without central directory",
         build({{"S", "data", Streamed}, {"B", "b"}}, NO_CENTRAL),
         {{"S", 0}},
         true},
        {"streamed member the central directory does not know",
         unknownStreamed,
         {{"X", 0}, {"S", 0}},
         false},
    };
    for (const CraftedCase& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        bool damaged = !c.damaged;
        Listing listing = scanBytes(c.bytes, &result, &damaged);
        EXPECT_EQ(listing, c.expected);
        EXPECT_EQ(result, static_cast<int>(c.expected.size()));
        EXPECT_EQ(damaged, c.damaged);
    }
}

// Archives whose local headers lose the walk its way while the central directory names
// every member: the walk goes on at the next member the directory names, so all are
// listed; where a named member cannot be read or was stepped over, the listing holds
// what could be read and is marked damaged. Never a short listing without the mark.
TEST_F(Zip, TheWalkRecoversThroughTheCentralDirectory) {
    const Listing abc = {{"A.TXT", 2}, {"B.TXT", 3}, {"C.TXT", 1}};
    auto three = [](Member a, Member b, Member c, BuildOptions options = {}) {
        return build({a, b, c}, options);
    };
    const Member a{"A.TXT", "aa"}, b{"B.TXT", "bbb"}, c{"C.TXT", "c"};
    auto with = [](Member m, auto change) {
        change(m);
        return m;
    };
    const std::string stub = "#!/bin/sh\nexit 0\n" + std::string(100, '\0');
    std::string truncated = three(a, b, c);
    truncated.resize(30 + 5 + 2 + 30 + 5 + 1);  // inside B's data
    std::string brokenCentral = three(a, b, c);
    // The second central entry loses its signature: 46 bytes and the name A.TXT after the first.
    brokenCentral.replace(brokenCentral.find("PK\x01\x02", 0) + 46 + 5, 4, "XXXX");
    std::string junkNamed = three(a, b, c);
    {
        // The central entry of B names an offset inside A's data.
        std::size_t entryB = junkNamed.find(std::string("PK\x01\x02", 4) + le16(20));
        entryB = junkNamed.find(std::string("PK\x01\x02", 4), entryB + 4);
        junkNamed.replace(entryB + 42, 4, le32(30 + 5 + 1));
    }
    const CraftedCase cases[] = {
        {"a gap between members", three(a, with(b, [](Member& m) { m.before = "GAP"; }), c), abc,
         false},
        {"a header's worth of zeros between members",
         three(a, b, with(c, [](Member& m) { m.before = std::string(30, '\0'); })), abc, false},
        {"bytes before the first header, counted by the offsets",
         three(a, b, c, BuildOptions{true, false, "", stub, true}), abc, false},
        {"bytes before the archive that its offsets do not count",
         three(a, b, c, BuildOptions{true, false, "", stub, false}), abc, false},
        {"a size too large", three(with(a, [](Member& m) { m.localCompressed = 1000; }), b, c),
         abc, false},
        {"a size too small", three(a, with(b, [](Member& m) { m.localCompressed = 1; }), c), abc,
         false},
        {"a size beyond 31 bits",
         three(with(a, [](Member& m) { m.localCompressed = 0x7FFFFFF0; }), b, c), abc, false},
        {"a size stepping back", three(a, with(b, [](Member& m) { m.localCompressed = 0xFFFFFF00; }), c),
         abc, false},
        {"a missing signature", three(a, with(b, [](Member& m) { m.noSignature = true; }), c),
         {{"A.TXT", 2}, {"C.TXT", 1}}, true},
        {"a size that steps over a member onto the next",
         three(with(a, [](Member& m) { m.localCompressed = 2 + 30 + 5 + 3; }), b, c),
         {{"A.TXT", 2}, {"C.TXT", 1}}, true},
        {"a truncated archive", truncated, {{"A.TXT", 2}, {"B.TXT", 3}}, true},
        {"a central directory entry that cannot be read", brokenCentral, abc, true},
        {"a central entry naming bytes that are no header", junkNamed, abc, true},
    };
    for (const CraftedCase& k : cases) {
        SCOPED_TRACE(k.what);
        int result = 0;
        bool damaged = !k.damaged;
        Listing listing = scanBytes(k.bytes, &result, &damaged);
        EXPECT_EQ(listing, k.expected);
        EXPECT_EQ(result, static_cast<int>(k.expected.size()));
        EXPECT_EQ(damaged, k.damaged);
    }
}

// Every archive of a generated corpus of damage (random junk inserted, bytes cut or
// overwritten at random places of good archives) either lists every member that its
// central directory names, in order, or is marked damaged.
TEST_F(Zip, DamagedCorpusListsEveryNamedMemberOrSaysSo) {
    std::uint32_t seed = 2026;
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    int silentShort = 0, marked = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<Member> members;
        int n = 1 + static_cast<int>(next(6));
        Listing named;
        for (int i = 0; i < n; ++i) {
            std::string name = "M" + std::to_string(i) + ".DAT";
            std::string data(next(200), static_cast<char>('a' + i));
            Member m{name, data, next(4) == 0 ? Streamed : Plain};
            if (next(3) == 0) m.before = std::string(next(40), static_cast<char>(next(256)));
            if (next(5) == 0) m.localCompressed = next(400);
            if (next(8) == 0) m.noSignature = true;
            members.push_back(m);
            named.emplace_back(name, static_cast<std::int32_t>(data.size()));
        }
        std::string bytes = build(members);
        if (next(4) == 0) bytes.resize(next(static_cast<std::uint32_t>(bytes.size())));
        SCOPED_TRACE(round);
        int result = 0;
        bool damaged = false;
        Listing listing = scanBytes(bytes, &result, &damaged);
        EXPECT_EQ(result, static_cast<int>(listing.size()));
        if (damaged) {
            ++marked;
        } else if (listing != named) {
            ++silentShort;
            ADD_FAILURE() << "listed " << listing.size() << " of " << named.size() << " without the mark";
        }
    }
    EXPECT_EQ(silentShort, 0);
    EXPECT_GT(marked, 0);
}

TEST_F(Zip, MemberFieldsAndTheWalkEnd) {
    ScratchDir::write("m.zip", localHeader("DATED.C", 2, 2, 0, "", -1, 0x7123, 0x2C65) + "hi" +
                                   endRecord(0, 0, 0));
    ZipEntryReader reader("m.zip");
    ASSERT_EQ(reader.open(), 0);
    EXPECT_EQ(reader.position, 0);
    DirEntry* entry = reader.nextEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "DATED.C");
    EXPECT_STREQ(entry->ext, ".C");
    EXPECT_EQ(entry->time, 0x7123);
    EXPECT_EQ(entry->date, 0x2C65);
    EXPECT_EQ(entry->attributes, 0);
    EXPECT_EQ(reader.position, 30 + 7 + 2);
    EXPECT_STREQ(entry->sourceName(), "DATED.C");
    delete entry;
    EXPECT_EQ(reader.nextEntry(), nullptr);  // the end record ends the walk

    // A member in folders shows the 8.3 cut of its path and pairs by the stored path,
    // its bytes as stored (case and blanks kept).
    ScratchDir::write("f.zip", localHeader("Src/My lib/a.txt", 0, 0) + endRecord(0, 0, 0));
    ZipEntryReader folders("f.zip");
    ASSERT_EQ(folders.open(), 0);
    entry = folders.nextEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "SRC/MYLI.TXT");
    EXPECT_STREQ(entry->sourceName(), "Src/My lib/a.txt");
    delete entry;
    EXPECT_EQ(reader.position, -1);
    EXPECT_EQ(reader.nextEntry(), nullptr);
}

TEST_F(Zip, ReaderOperations) {
    ScratchDir::write("ten.zip", "0123456789");
    ZipEntryReader missing("nosuch.zip");
    EXPECT_EQ(missing.open(), 1);
    EXPECT_EQ(missing.handle, -1);
    EXPECT_EQ(missing.position, -1);
    char buffer[128] = {};
    EXPECT_EQ(missing.readAt(buffer, 4, 0), -1);
    EXPECT_EQ(missing.nextEntry(), nullptr);

    ZipEntryReader reader("ten.zip");
    EXPECT_EQ(reader.position, -1);
    ASSERT_EQ(reader.open(), 0);
    EXPECT_GT(reader.handle, 0);
    ASSERT_EQ(reader.open(), 0);  // reopening closes first
    struct ReadCase {
        std::int32_t length, offset, exact, at;
        const char* bytes;
    };
    const ReadCase reads[] = {
        {4, 0, 0, 4, "0123"}, {3, -1, 0, 3, "456"}, {4, 8, -1, 2, "89"},  {4, 10, 1, 0, ""},
        {0, 3, 0, 0, ""},     {2, 20, 1, 0, ""},    {4, 6, 0, 4, "6789"},
    };
    for (const ReadCase& r : reads) {
        SCOPED_TRACE(std::to_string(r.length) + " at " + std::to_string(r.offset));
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(reader.readExact(buffer, r.length, r.offset), r.exact);
        EXPECT_EQ(std::string(buffer), r.bytes);
    }
    EXPECT_EQ(reader.readAt(buffer, 4, 1), 4);
    EXPECT_EQ(reader.readAt(buffer, 100, -1), 5);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(reader.handle, -1);
    EXPECT_EQ(reader.position, -1);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(reader.readAt(buffer, 4, 0), -1);
    EXPECT_EQ(reader.readExact(buffer, 4, 0), -1);
}

// An archive that cannot be opened is an error, as a directory that cannot be read is.
TEST_F(Zip, ArchivesThatCannotBeOpened) {
    ASSERT_EQ(mkfifo("fifo.zip", 0644), 0);
    int result = -9;
    EXPECT_EQ(scanArchive("fifo.zip", &result), Listing{});
    EXPECT_EQ(result, -1);
    std::filesystem::create_directory("sub");
    ScratchDir::write("sub/pack.zip", build({{"IN.TXT", "inside"}}));
    EXPECT_EQ(scanArchive("sub\\PACK.ZIP", &result), (Listing{{"IN.TXT", 6}}));
    EXPECT_EQ(result, 1);
}

TEST_F(Zip, MoreMembersThanTheIndexTakes) {
    std::string bytes;
    for (int i = 0; i < MAX_LISTING_ENTRIES; ++i)
        bytes += localHeader("M" + std::to_string(i), 0, 0);
    int result = 0;
    EXPECT_EQ(scanBytes(bytes + endRecord(0, 0, 0), &result).size(),
              static_cast<std::size_t>(MAX_LISTING_ENTRIES));
    EXPECT_EQ(result, MAX_LISTING_ENTRIES);
    long before = liveAllocations();
    EXPECT_EQ(scanBytes(bytes + localHeader("ONE.MORE", 0, 0), &result), Listing{});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(liveAllocations(), before);
}

TEST_F(Zip, FailedAllocations) {
    const std::pair<const char*, std::string> archives[] = {
        {"plain", build({{"A.TXT", "a"}, {"B.TXT", "bb"}, {"C.TXT", "ccc"}})},
        {"streamed",
         build(
             {{"A.TXT", "a", Streamed}, {"B.TXT", "bb", Streamed64}, {"C.TXT", "ccc", Central64}})},
    };
    for (const auto& [what, bytes] : archives) {
        SCOPED_TRACE(what);
        ScratchDir::write("t.zip", bytes);
        const Listing full = scanArchive("t.zip");
        ASSERT_EQ(full, (Listing{{"A.TXT", 1}, {"B.TXT", 2}, {"C.TXT", 3}}));
        sweepAllocations([&full](long n) {
            SCOPED_TRACE(n);
            int result = 0;
            Listing listing = scanArchive("t.zip", &result);
            // Every failing allocation of the scan is out of memory, a member's entry
            // too: a listing short of it would look like a smaller archive.
            if (result == -2) {
                EXPECT_TRUE(listing.empty());
            } else {
                EXPECT_EQ(listing, full);
                EXPECT_EQ(result, static_cast<int>(full.size()));
            }
        });
    }
}

// A read of the archive that fails (an I/O error, not a short read) makes it an
// archive that cannot be read: the scan gives -1 and no entries, at every read.
TEST_F(Zip, FailedReadsMakeTheArchiveUnreadable) {
    const std::string damagedBytes =
        build({{"A.TXT", "a"}, {"B.TXT", "bb", Plain, ~0ull, "GAP"}, {"C.TXT", "ccc", Streamed}});
    const std::pair<const char*, std::string> archives[] = {
        {"whole", build({{"A.TXT", "a"}, {"B.TXT", "bb", Streamed}, {"C.TXT", "ccc", Central64}})},
        {"walked through the central directory", damagedBytes},
    };
    for (const auto& [what, bytes] : archives) {
        SCOPED_TRACE(what);
        ScratchDir::write("t.zip", bytes);
        const Listing full = scanArchive("t.zip");
        ASSERT_EQ(full, (Listing{{"A.TXT", 1}, {"B.TXT", 2}, {"C.TXT", 3}}));
        for (long n = 1;; ++n) {
            SCOPED_TRACE(n);
            hostSetReadFailure(n);
            int result = 0;
            Listing listing = scanArchive("t.zip", &result);
            long reads = hostReadCount();
            hostSetReadFailure(0);
            if (reads < n) {
                EXPECT_EQ(listing, full);
                break;
            }
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(listing.empty());
        }
    }
}

// The DOS entry name of a stored name without backslashes: upper case, the part before
// the last dot cut to 8 characters and the extension to 4 with the dot.
std::string dosName(std::string stored) {
    for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t dot = stored.rfind('.');
    if (dot == std::string::npos)
        return stored.substr(0, 8);
    return stored.substr(0, std::min<std::size_t>(dot, 8)) + stored.substr(dot, 4);
}

// What unzip -l lists, in its order, with the names cut to DOS names.
Listing unzipListing(const std::string& path) {
    Listing out;
    std::FILE* pipe = popen(("unzip -l " + path).c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::regex row(R"(^\s*(\d+)\s+\d{2,4}-\d{2}-\d{2,4}\s+\d{2}:\d{2}\s+(.+)$)");
    char text[1024];
    while (std::fgets(text, sizeof text, pipe) != nullptr) {
        std::string s(text);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        std::smatch m;
        if (std::regex_match(s, m, row))
            out.emplace_back(dosName(m[2]), static_cast<std::int32_t>(std::stoll(m[1])));
    }
    pclose(pipe);
    return out;
}

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(Zip, ArchivesFromZipAndZipfileListAsUnzipDoes) {
    if (!haveTool("zip") || !haveTool("unzip") || !haveTool("python3"))
        GTEST_SKIP() << "zip, unzip or python3 missing";
    std::filesystem::create_directory("src");
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of some text\n";
    ScratchDir::write("a.txt", text);
    ScratchDir::write("src/main.c", "int main(void) { return 0; }\n");
    ScratchDir::write("empty", "");
    std::string noise;
    for (std::uint32_t i = 0, x = 12345; i < 70000; ++i, x = x * 1103515245 + 12345)
        noise += static_cast<char>(x >> 16);
    ScratchDir::write("big.bin", noise);
    ScratchDir::write("make.py", R"(
import io, sys, zipfile
class Stream(io.RawIOBase):  # a stream that cannot seek, so members are streamed
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
def fill(z, zip64=False):
    for name in ['a.txt', 'src/main.c', 'empty', 'big.bin']:
        data = open(name, 'rb').read()
        with z.open(zipfile.ZipInfo(name, (2020, 2, 29, 12, 30, 44)), 'w', force_zip64=zip64) as w:
            w.write(data)
    z.writestr('dir/', b'')
with zipfile.ZipFile('pyseek.zip', 'w', zipfile.ZIP_DEFLATED) as z: fill(z)
with zipfile.ZipFile('pystore.zip', 'w', zipfile.ZIP_STORED) as z:
    fill(z); z.comment = b'an archive comment'
with open('pystream.zip', 'wb') as f:
    with zipfile.ZipFile(Stream(f), 'w', zipfile.ZIP_DEFLATED) as z: fill(z)
with open('pyzip64.zip', 'wb') as f:
    with zipfile.ZipFile(Stream(f), 'w', zipfile.ZIP_DEFLATED) as z: fill(z, True)
)");
    const char* commands[] = {
        "zip -q -r zdefl.zip a.txt src empty big.bin",
        "zip -q -0 -r zstored.zip a.txt src empty big.bin",
        "zip -q - a.txt src/main.c empty big.bin | cat > zpiped.zip",
        "cat a.txt | zip -q - - | cat > zstdin.zip",
        "python3 make.py",
        // Bytes in front of the archive, as a self-extracting stub puts them: once with
        // the offsets as they were, once with the offsets moved to count them.
        "cat make.py zstored.zip > zstub.zip",
        "cat make.py zdefl.zip > zadj.zip && zip -q -A zadj.zip",
    };
    for (const char* command : commands) ASSERT_EQ(std::system(command), 0) << command;
    // Names of at most 8 characters, so that each reaches its own host file.
    const char* archives[] = {"zdefl.zip",  "zstored.zip", "zpiped.zip",   "zstdin.zip",
                              "pyseek.zip", "pystore.zip", "pystream.zip", "pyzip64.zip",
                              "zstub.zip",  "zadj.zip"};
    for (const char* archive : archives) {
        SCOPED_TRACE(archive);
        Listing expected = unzipListing(archive);
        ASSERT_FALSE(expected.empty());
        int result = 0;
        bool damaged = true;
        EXPECT_EQ(scanArchive(archive, &result, &damaged), expected);
        EXPECT_EQ(result, static_cast<int>(expected.size()));
        EXPECT_FALSE(damaged);
        // Every member keeps the CRC-32 of its bytes, streamed ones too (from the
        // central directory); a folder's is that of no bytes.
        DirListing listing;
        ASSERT_EQ(listing.scan(archive), result);
        for (std::int32_t i = 0; i < listing.count; ++i) {
            const DirEntry* e = listing.entryAt(i);
            std::string stored = e->sourceName();
            SCOPED_TRACE(stored);
            std::string file = stored == "-" ? "a.txt" : stored;
            std::string bytes = file.back() == '/' ? "" : readFile(file);
            EXPECT_TRUE(e->crcKnown);
            EXPECT_EQ(e->crc32, crc32Of(bytes));
        }
    }
}

// A member with a data descriptor has its CRC-32 from the central directory only; without
// one it has none, while a member whose local header gives it keeps it without.
TEST_F(Zip, MembersKeepTheirStoredCrc) {
    std::string plain = localHeader("P.TXT", 2, 2) + "hi";
    plain.replace(14, 4, le32(0x12345678));
    std::string streamed = localHeader("S.TXT", 0, 0, 8) + "yo" + le32(0x08074B50) +
                           le32(0x0BADF00D) + le32(2) + le32(2);
    std::string central = centralHeader("S.TXT", 2, 2, 0, 8);
    central.replace(16, 4, le32(0x0BADF00D));
    const struct {
        const char* what;
        std::string bytes;
        bool known;
        std::uint32_t crc;
    } cases[] = {
        {"local header", plain + endRecord(0, 0, 0), true, 0x12345678},
        {"data descriptor and central entry",
         streamed + central + endRecord(1, static_cast<std::uint32_t>(central.size()),
                                        static_cast<std::uint32_t>(streamed.size())),
         true, 0x0BADF00D},
        {"data descriptor, no central directory", streamed, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir::write("c.zip", c.bytes);
        DirListing listing;
        ASSERT_GE(listing.scan("c.zip"), 1);
        EXPECT_EQ(listing.entryAt(0)->crcKnown, c.known);
        if (c.known)
            EXPECT_EQ(listing.entryAt(0)->crc32, c.crc);
    }
}

}  // namespace
