/*
 * Checks the two byte streams through their public calls: TMemoryStream grows when written past
 * its end and zero-fills any gap, and TFileStream maps open modes onto a real file. Position, size
 * and the count a call returns are checked together, because a read or write moves the position.
 * Failures show up in two ways: Read and Write return short counts, while ReadBuffer, WriteBuffer,
 * opening and CopyFrom throw exception types descended from the stream errors.
 */
#include "platform/streams.h"

#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(Streams, MemoryStreamGrowsAndSeeks)
{
    TMemoryStream m;
    m.WriteBuffer("abc", 3);
    EXPECT_EQ(m.Seek(2, soFromCurrent), 5);
    m.WriteBuffer("z", 1);  // the gap reads as zero bytes
    EXPECT_EQ(m.Bytes(), std::string("abc\0\0z", 6));
    // The size is 6, so two back from the end lands on 4.
    EXPECT_EQ(m.Seek(-2, soFromEnd), 4);

    char buf[8] = {};
    // Only bytes 4 and 5 are left, so 2 of the 8 asked come back; at the end a read returns 0.
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_EQ(m.Read(buf, 8), 0);

    m.Seek(-10, soFromBeginning);  // a negative position moves nothing
    // From here reads and writes move no bytes, ReadBuffer throws because it needs the full count,
    // and the size stays 6.
    EXPECT_EQ(m.Read(buf, 1), 0);
    EXPECT_EQ(m.Write("q", 1), 0);
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
    EXPECT_EQ(m.Size(), 6);
}

TEST(Streams, FileStreamModesAndErrors)
{
    const std::string dir = testenv::makeDir("streams");
    const std::string path = dir + "/data.bin";
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.Size(), 11);
        f.SetPosition(5);
        EXPECT_EQ(f.Size(), 11);  // asking leaves the position
        EXPECT_EQ(f.Position(), 5);
    }
    {
        // What cannot seek has no size.
        const std::string fifo = dir + "/fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        TFileStream f(fifo, fmOpenReadWrite);
        EXPECT_THROW(f.Size(), EStreamError);
    }
    {
        TFileStream f(path, fmOpenRead | fmShareDenyWrite);
        f.SetPosition(6);
        char buf[16] = {};
        // From 6 in an 11-byte file only 5 bytes remain, so a short count comes back rather than
        // an error.
        EXPECT_EQ(f.Read(buf, 16), 5);
        EXPECT_EQ(std::string(buf), "world");
        // The file was opened for reading, so a write throws instead of returning 0.
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
        EXPECT_THROW(f.Seek(-1, soFromBeginning), EStreamError);
    }
    {
        TFileStream f(path, fmOpenReadWrite);
        // Seeking to the end before writing appends, which gives the 12-byte content checked
        // below.
        f.Seek(0, soFromEnd);
        f.WriteBuffer("!", 1);
    }
    EXPECT_EQ(testenv::readFile(path), "hello world!");

    try {
        TFileStream f(dir + "/missing.bin", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // The message quotes the path and adds the system's reason after it.
        EXPECT_EQ(e.message(), testenv::cp("Не удаётся открыть файл \"") + dir +
                                   testenv::cp("/missing.bin\". Нет такого файла или папки"));
    }
    // A missing parent folder makes creation fail with the create error, not the open error.
    EXPECT_THROW(TFileStream(dir + "/no/such/dir.bin", fmCreate), EFCreateError);
}

TEST(Streams, CreateNewRefusesAnExistingFileOrLink)
{
    const std::string dir = testenv::makeDir("streams-new");
    const std::string path = dir + "/qor.$$$";
    {
        TFileStream f(path, fmCreateNew);
        f.WriteBuffer("ab", 2);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A file made new is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THROW(TFileStream(path, fmCreateNew), EFCreateError);
    EXPECT_EQ(testenv::readFile(path), "ab");

    // A link planted under the name is neither followed nor replaced.
    const std::string target = dir + "/target";
    const std::string link = dir + "/link.$$$";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_THROW(TFileStream(link, fmCreateNew), EFCreateError);
    EXPECT_FALSE(testenv::fileExists(target));

    // CreateNew tells a taken name (a file, a link, a folder) by a null
    // stream, and raises for every other failure.
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
    for (const std::string& taken : {path, link, dir + "/folder"}) {
        SCOPED_TRACE(taken);
        // A name that is taken gives null, so a caller can retry with another name; other failures
        // throw.
        EXPECT_EQ(TFileStream::CreateNew(taken), nullptr);
    }
    EXPECT_FALSE(testenv::fileExists(target));
    EXPECT_EQ(testenv::readFile(path), "ab");
    EXPECT_THROW(TFileStream::CreateNew(dir + "/no/such/folder.$$$"), EFCreateError);
    const std::unique_ptr<TFileStream> made = TFileStream::CreateNew(dir + "/free.$$$");
    ASSERT_NE(made, nullptr);
    made->WriteBuffer("xyz", 3);
    ASSERT_EQ(::stat((dir + "/free.$$$").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testenv::readFile(dir + "/free.$$$"), "xyz");
}

TEST(Streams, ReadAtLeavesThePosition)
{
    const std::string path = testenv::makeDir("streams-at") + "/f.bin";
    TFileStream f(path, fmCreate);
    f.WriteBuffer("0123456789", 10);
    f.SetPosition(3);
    struct Case {
        long long offset;
        int count;
        std::string want;
    };
    // From 6, only 4 of the 10 asked exist; an offset at or past the end, or a count of 0, yields
    // nothing.
    const Case cases[] = {{0, 4, "0123"}, {6, 10, "6789"}, {10, 5, ""}, {20, 5, ""}, {2, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        char buf[16] = {};
        const int n = f.ReadAt(c.offset, buf, c.count);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.want);
        EXPECT_EQ(f.Position(), 3);
    }
}

TEST(Streams, CopyFromWholeSourceOrPart)
{
    TMemoryStream src, dst;
    src.WriteBuffer("0123456789", 10);  // left at its end
    dst.WriteBuffer(">", 1);
    EXPECT_EQ(dst.CopyFrom(src, 0), 10);  // 0: all of it, from its start
    EXPECT_EQ(dst.Bytes(), ">0123456789");

    src.SetPosition(4);
    // From source position 4, three bytes are copied, and they are appended at the destination's
    // current end.
    EXPECT_EQ(dst.CopyFrom(src, 3), 3);
    EXPECT_EQ(dst.Bytes(), ">0123456789456");
    // The source is now at 7 with 3 bytes left, so asking for 10 throws.
    EXPECT_THROW(dst.CopyFrom(src, 10), EReadError);
}
