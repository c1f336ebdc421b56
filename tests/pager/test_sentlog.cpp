/*
 * The sent-message log keeps the newest row first and holds one row more than the count it is
 * given, and writes at most that count to disk as [MessageN] sections with CRLF line ends.
 * Multi-line text is stored on one line with '|' for each break. LoadLog reads the sections back
 * in file order. A count of zero leaves the file untouched, an empty list removes the file, and a
 * read-only file makes SaveLog throw EIniFileException with the file unchanged. TSentLog wraps
 * these rules as Load, Add, Save and Clear, and Clear empties only memory until the next Save.
 */
#include "pager/sentlog.h"

#include "pager/service.h"
#include "platform/inifile.h"
#include "tests/pager/inivalues.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testenv::cp;
using namespace std::string_literals;

TEST(SentLog, KeepsOneRowMoreThanItSavesAndSurvivesARestart)
{
    const std::string file = testenv::makeDir("log3") + "/messages.dat";
    std::vector<TLogRow> rows;
    // Each add puts its row in front and cuts the list to count plus one: with count 3, five adds
    // keep four rows, N5 to N2, and N1 drops out.
    for (int i = 1; i <= 5; ++i) AddLogRow(rows, {"N" + std::to_string(i), "d", "t"}, 3);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.front().To, "N5");  // newest first
    EXPECT_EQ(rows.back().To, "N2");

    // Only 3 of the 4 rows are written, so N2 stays in memory but not on disk; sections are split
    // by a blank line and none follows the last.
    SaveLog(file, rows, 3);
    EXPECT_EQ(testenv::readFile(file),
              "[Message1]\r\nTo=N5\r\nDate=d\r\nText=t\r\n\r\n"
              "[Message2]\r\nTo=N4\r\nDate=d\r\nText=t\r\n\r\n"
              "[Message3]\r\nTo=N3\r\nDate=d\r\nText=t\r\n");
    // The rows come back in saved order, so the oldest kept row, N3, is last.
    const auto back = LoadLog(file);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].To, "N3");
}

TEST(SentLog, NoLogLeavesTheFileAloneAndAnEmptyLogLeavesNoFile)
{
    const std::string file = testenv::makeDir("log0") + "/messages.dat";
    testenv::writeFile(file, "[Message1]\r\nTo=old\r\n");
    // Count 0 means no log: the old content stays although a row is given.
    SaveLog(file, {{"x", "y", "z"}}, 0);
    EXPECT_EQ(testenv::readFile(file), "[Message1]\r\nTo=old\r\n");
    // An empty list with a positive count deletes the file, and loading a missing file gives no
    // rows.
    SaveLog(file, {}, 10);
    EXPECT_FALSE(testenv::fileExists(file));
    EXPECT_TRUE(LoadLog(file).empty());
}

TEST(SentLog, MultiLineCyrillicTextRoundTripsByteForByte)
{
    const std::string file = testenv::makeDir("logml") + "/messages.dat";
    const TLogRow row{cp("Иван Петров"), "05.03.2001 09:07:30", cp("Первая строка\r\nвторая, ёжик №2\r\n")};
    SaveLog(file, {row}, 10);
    // Each CRLF in the text, the trailing one too, is written as '|', so the value stays on one
    // ini line; LoadLog turns each '|' back into CRLF.
    EXPECT_NE(testenv::readFile(file).find(cp("Text=Первая строка|вторая, ёжик №2|\r\n")), std::string::npos);
    const auto back = LoadLog(file);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].To, row.To);
    EXPECT_EQ(back[0].Date, row.Date);
    EXPECT_EQ(back[0].Text, row.Text);
    // Day, month, hour, minute and second are padded to two digits: 5 March 2001, 9:07:30 gives
    // "05.03.2001 09:07:30".
    EXPECT_EQ(LogDate(QDateTime(QDate(2001, 3, 5), QTime(9, 7, 30))), "05.03.2001 09:07:30");
}

// The log of a hostile messages.dat (a lone CR in To or Date, a NUL in the
// text) loads as values that can be written back, so the close keeps it.
TEST(SentLog, HostileValuesLoadAsValuesThatCanBeSavedAgain)
{
    const std::string file = testenv::makeDir("log-hostile") + "/messages.dat";
    // The s suffix builds a std::string that keeps the embedded NUL; a plain literal would end the
    // written bytes at "x".
    testenv::writeFile(file, "[Message1]\r\nTo=a\rb\r\nDate=05.03.2001\r09:07:30\r\nText=x\0y\r\n"s);
    const auto rows = LoadLog(file);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].To, "a b");
    EXPECT_EQ(rows[0].Date, "05.03.2001 09:07:30");
    EXPECT_EQ(rows[0].Text, "x y");
    ASSERT_NO_THROW(SaveLog(file, rows, 10));
    EXPECT_EQ(testenv::readFile(file), "[Message1]\r\nTo=a b\r\nDate=05.03.2001 09:07:30\r\nText=x y\r\n");
}

// Values the ini format would change when read are written so that they come
// back as they were (a name as the book can hold it).
TEST(SentLog, EveryValueComesBackAsItWasWritten)
{
    const std::string file = testenv::makeDir("log-exact") + "/messages.dat";
    std::vector<TLogRow> rows;
    // Only To passes through StorableName; Date takes the raw value and Text the value twice
    // around a CRLF, so each awkward value is checked in a plain and a multi-line field.
    for (const AnsiString& v : inivalues::awkward()) rows.push_back({StorableName(v), v, v + "\r\n" + v});
    SaveLog(file, rows, static_cast<int32_t>(rows.size()));
    const auto back = LoadLog(file);
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("'" + rows[i].Date + "'");
        EXPECT_EQ(back[i].To, rows[i].To);
        EXPECT_EQ(back[i].Date, rows[i].Date);
        EXPECT_EQ(back[i].Text, rows[i].Text);
    }
}

TEST(SentLog, AProtectedLogFileStaysAsItWas)
{
    const std::string file = testenv::makeDir("log-ro") + "/messages.dat";
    testenv::writeFile(file, "[Message1]\r\nTo=old\r\n");
    // With the file read-only, both a write and the delete that an empty list asks for must throw
    // and leave the bytes as they were.
    chmod(file.c_str(), 0444);
    EXPECT_THROW(SaveLog(file, {{"x", "y", "z"}}, 10), EIniFileException);
    EXPECT_THROW(SaveLog(file, {}, 10), EIniFileException);
    EXPECT_EQ(testenv::readFile(file), "[Message1]\r\nTo=old\r\n");
}

TEST(SentLog, TheCutKeepsOneRowMoreThanCountLogMsgAndNoneBelowZero)
{
    struct Case {
        int32_t countLogMsg;
        size_t rows;  // after eight sends
    } cases[] = {{0, 1}, {1, 2}, {5, 6}, {-1, 0}, {-7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countLogMsg);
        TSentLog log(testenv::makeDir("log-cut") + "/messages.dat");
        for (int i = 1; i <= 8; ++i) log.Add({"N" + std::to_string(i), "d", "t"}, c.countLogMsg);
        ASSERT_EQ(log.Count(), c.rows);
        // Row i holds N(8 - i): the newest add is row 0.
        for (size_t i = 0; i < log.Count(); ++i) EXPECT_EQ(log.Row(i).To, "N" + std::to_string(8 - i));
    }
}

TEST(SentLog, ModelLoadsSavesAndClears)
{
    const std::string file = testenv::makeDir("log-model") + "/messages.dat";
    const std::string old = "[Message1]\r\nTo=old\r\nDate=01.02.2026 10:00:00\r\nText=" + cp("два|ряда") + "\r\n";
    testenv::writeFile(file, old);
    TSentLog log(file);
    log.Load();
    ASSERT_EQ(log.Count(), 1u);
    // The '|' in the file loads as a CRLF break.
    EXPECT_EQ(log.Row(0).Text, cp("два\r\nряда"));

    // With count 2 up to three rows are held: the new row in front, the loaded one behind it.
    log.Add({cp("Иван"), "02.02.2026 11:00:00", "new"}, 2);
    // No log: the file is not touched.
    log.Save(0);
    EXPECT_EQ(testenv::readFile(file), old);
    log.Save(1);
    EXPECT_EQ(testenv::readFile(file), "[Message1]\r\nTo=" + cp("Иван") + "\r\nDate=02.02.2026 11:00:00\r\nText=new\r\n");
    log.Save(2);
    // The loaded row is written back as [Message2] with its keys unchanged, so the expected text
    // is the new section followed by the old one with only its header renumbered.
    EXPECT_EQ(testenv::readFile(file), "[Message1]\r\nTo=" + cp("Иван") +
                                           "\r\nDate=02.02.2026 11:00:00\r\nText=new\r\n\r\n[Message2]" +
                                           old.substr(old.find("\r\n")));

    log.Clear();
    EXPECT_EQ(log.Count(), 0u);
    // Clear leaves the file on disk; the Save below deletes it because no row is left.
    EXPECT_TRUE(testenv::fileExists(file));  // the file follows at the next save
    log.Save(2);
    EXPECT_FALSE(testenv::fileExists(file));
}
