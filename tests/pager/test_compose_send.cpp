// Messages built for every recoding code and sent through the SMTP client to
// a real SMTP server on loopback.

#include "pager/compose.h"

#include "netcomp/fxsmtp.h"
#include "pager/encod.h"
#include "pager/opdb.h"
#include "pager/rungler.h"
#include "platform/codepage.h"
#include "tests/support/smtpsink.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <iterator>

using testenv::cp;

namespace {

// The header line of a mail ("" when missing).
std::string header(const std::string& mail, const std::string& name)
{
    const std::string head = "\r\n" + mail.substr(0, mail.find("\r\n\r\n") + 2);
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string body(const std::string& mail) { return mail.substr(mail.find("\r\n\r\n") + 4); }

// The client connected to the sink as the pager connects.
void connectTo(TFxSMTP& smtp, const testenv::SmtpSink& sink)
{
    smtp.Host = "127.0.0.1";
    smtp.Port = sink.port();
    smtp.UserID = "pager";
    smtp.SetTimeOut(20000);
    smtp.Connect();
}

}  // namespace

TEST(ComposeSend, EveryCodeReachesTheServerPartByPart)
{
    testenv::SmtpSink sink;
    ASSERT_NE(sink.port(), 0);

    TComposeSettings settings;
    settings.FromName = "Your Name";
    settings.FromAddress = "me@example.com";
    settings.MaxSymbols = 60;
    TPagerList pagers;
    TRungler translit;
    const QDateTime now(QDate(2026, 12, 10), QTime(10, 0));
    // Cut into two parts at a bound of 60: 51 characters of text per piece.
    const AnsiString text = cp("Ёлка и ёжик, №7: Щука Жук Цапля Чайка Шило. Yozh Shchuka Zhuk Tsaplya");

    TFxSMTP smtp;
    connectTo(smtp, sink);

    std::vector<TMailPart> sent;
    for (int code = 0; code <= 4; ++code) {
        TBookItem item;
        item.Addr = code == 1 ? "gate@sms.example.com?subject=5550" + std::to_string(code)
                              : "555" + std::to_string(code) + "@pager.example.net";
        item.EMail = "copy@example.org";
        item.Code = code;
        TComposeFlags flags;
        flags.Copy = true;
        for (const TMailPart& part : BuildMessage(text, "N", item, flags, settings, pagers, translit, now)) {
            FillPostMessage(smtp, part, now);
            smtp.SendMail();
            sent.push_back(part);
        }
    }
    smtp.Disconnect();

    const auto mails = sink.mails(sent.size());
    ASSERT_EQ(mails.size(), sent.size());
    ASSERT_EQ(sent.size(), 10u);
    for (size_t i = 0; i < sent.size(); ++i) {
        const TMailPart& part = sent[i];
        const auto& mail = mails[i];
        const bool last = !part.Intermediate;
        EXPECT_EQ(mail.from, "me@example.com");
        // The copy goes with the last part only.
        const std::vector<std::string> recipients =
            last ? std::vector<std::string>{part.To, "copy@example.org"} : std::vector<std::string>{part.To};
        EXPECT_EQ(mail.to, recipients);
        EXPECT_EQ(header(mail.content, "To"), part.To);
        EXPECT_EQ(header(mail.content, "CC"), last ? "copy@example.org" : "");
        EXPECT_EQ(header(mail.content, "Subject"), part.Subject);
        EXPECT_EQ(header(mail.content, "X-Mailer"), last ? "Orvanta Pager 3.6" : "OrvPager 3.6");
        // The body bytes as recoded, 8-bit bytes and all (after the blank line
        // that follows the header).
        EXPECT_EQ(body(mail.content), "\r\n" + part.Body + "\r\n") << "part " << i;
    }
    // "Ё" and "ё" reach a KOI8 handset as KOI8-R's own letters (0xB3, 0xA3):
    // "(1/2) Ёлка и ёжик" on the wire.
    EXPECT_EQ(body(mails[0].content).substr(0, 19), "\r\n(1/2) \xB3\xCC\xCB\xC1 \xC9 \xA3\xD6\xC9\xCB");
    // What each code made of the same first part.
    EXPECT_EQ(sent[0].Body, WinToKoi(sent[2].Body));                 // KOI8 of the cp1251 text
    EXPECT_EQ(sent[2].Body.substr(0, 6), "(1/2) ");
    EXPECT_EQ(sent[4].Subject, "");
    EXPECT_EQ(sent[2].Subject, "55501");
    for (char c : sent[4].Body) EXPECT_LT(byteOf(c), 128);           // RUS->LAT is ASCII
    EXPECT_EQ(sent[8].Body, translit.ConvertAfresh(sent[2].Body, cdLatinToRussian));  // LAT->WIN
    EXPECT_EQ(sent[6].Body, WinToKoi(sent[8].Body));                 // LAT->KOI8
}

namespace {

// Each mail as Python's e-mail parser reads it (its modern policy, as a
// gateway or the contact's mail client would): the fields below, in order.
enum Field { Charset, Time, Offset, Defects, Text, DisplayName, AddrSpec, DecodedFrom, Subject, FieldCount };

std::vector<std::vector<std::string>> readBack(const std::vector<testenv::ReceivedMail>& mails)
{
    // DecodedFrom is the From field's text through the RFC 2047 decoder of
    // the email.header module, which joins adjacent encoded words as the RFC
    // says; the modern policy's address parser puts a blank between them,
    // and reads a tab in a display name as a blank.
    const std::string script = R"(
import sys
from email import policy
from email.header import decode_header, make_header
from email.parser import BytesParser
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        m = BytesParser(policy=policy.default).parse(f)
    d = m['date'].datetime
    sender = m['from']
    subject = m['subject']
    raw_from = dict(m.raw_items())['From']
    defects = len(m.defects) + len(m['date'].defects) + len(sender.defects) + (len(subject.defects) if subject else 0)
    fields = [m.get_content_charset(), str(int(d.timestamp())), str(int(d.utcoffset().total_seconds())),
              str(defects), m.get_content().strip('\r\n'), sender.addresses[0].display_name,
              sender.addresses[0].addr_spec, str(make_header(decode_header(raw_from))), str(subject or '')]
    sys.stdout.buffer.write(('\x1f'.join(fields) + '\x1e').encode('utf-8', 'surrogateescape'))
)";
    std::vector<std::string> contents;
    for (const auto& m : mails) contents.push_back(m.content);
    const std::string out = testenv::python(script, contents);
    std::vector<std::vector<std::string>> rows;
    for (size_t at = 0, end; (end = out.find('\x1e', at)) != std::string::npos; at = end + 1) {
        std::vector<std::string> row;
        const std::string record = out.substr(at, end - at);
        for (size_t from = 0;;) {
            const size_t sep = record.find('\x1f', from);
            row.push_back(record.substr(from, sep == std::string::npos ? sep : sep - from));
            if (sep == std::string::npos) break;
            from = sep + 1;
        }
        EXPECT_EQ(row.size(), static_cast<size_t>(FieldCount)) << record;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// Mails of every code read back by Python's e-mail parser: each text reads
// as it was meant, in the charset its mail names, the date parses to the
// moment of the send, and the sender's Russian name and the subject the
// gateway's template gives read as typed.
TEST(ComposeSend, AMimeReaderReadsEveryCodesTextDateNameAndSubject)
{
    testenv::SmtpSink sink;
    ASSERT_NE(sink.port(), 0);
    TComposeSettings settings;
    settings.FromAddress = "me@example.com";
    settings.FromName = cp("Иван \"Гроза\" Петров? a=b_c");
    TPagerList pagers;
    TRungler translit;
    const AnsiString russian = cp("Счёт 5: Ёлка и ёжик, Щука!");
    const AnsiString latin = "Schyot 5: Yolka i yozhik, Shchuka!";
    // The subjects the gateways' templates give, by code.
    const AnsiString subjects[] = {cp("Заказ №5 ?= от_Ивана"), "", "5550", cp("Тема =?x?= \"Ёж\""), cp("Ёж")};
    // The moments of the sends: in local time, and at an offset of its own.
    const QDateTime local(QDate(2026, 3, 5), QTime(9, 7, 30));
    const QDateTime moscow(QDate(2026, 3, 5), QTime(9, 7, 30), QTimeZone(3 * 3600));

    TFxSMTP smtp;
    connectTo(smtp, sink);
    std::vector<std::vector<std::string>> expected;
    for (int code = 0; code <= 4; ++code) {
        TBookItem item;
        item.Addr = "555@pager.example.net";
        if (!subjects[code].empty()) item.Addr += "?subject=" + subjects[code];
        item.Code = code;
        const AnsiString typed = code >= 3 ? latin : russian;
        const auto parts = BuildMessage(typed, "N", item, {}, settings, pagers, translit, local);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(parts[0].Subject, subjects[code]);
        const QDateTime at = code == 1 ? moscow : local;
        FillPostMessage(smtp, parts[0], at);
        smtp.SendMail();
        // What the handset is to show: the typed text, or what the
        // transliteration made of it (in cp1251 before any KOI8 recoding).
        const AnsiString shown = code == 0 || code == 1 ? typed : RecodeText(typed, code == 3 ? 4 : code, translit);
        const char* charset = code == 0 || code == 3 ? "koi8-r" : code == 2 ? "us-ascii" : "windows-1251";
        const std::string name = codepage::toUtf8(settings.FromName);
        expected.push_back({charset, std::to_string(at.toSecsSinceEpoch()), std::to_string(at.offsetFromUtc()), "0",
                            codepage::toUtf8(shown), name, "me@example.com", name + " <me@example.com>",
                            codepage::toUtf8(subjects[code])});
    }
    smtp.Disconnect();
    const auto mails = sink.mails(expected.size());
    ASSERT_EQ(mails.size(), expected.size());
    EXPECT_EQ(readBack(mails), expected);
}

// Names and subjects of up to 255 characters, Cyrillic or Latin with
// characters an encoded word may not hold as they are (a tab among them),
// read back whole through a real server.
TEST(ComposeSend, LongNamesAndSubjectsReadBackWhole)
{
    const AnsiString cyrillic = cp("Сидоров-Жуков \"Гроза\" ?=_\tЁж, ");
    const AnsiString latin = "Sidorov-Zhukov Ivanovich ?=_\t";
    const auto upTo255 = [](const AnsiString& piece, const AnsiString& last) {
        AnsiString s;
        while (s.size() < 255) s += piece;
        s.resize(255 - last.size());
        return s + last;
    };
    struct Case {
        AnsiString name;
        AnsiString subject;
    };
    const Case cases[] = {
        {upTo255(cyrillic, cp("ж")), upTo255(cyrillic, "x")},
        {upTo255(latin, cp("Ж")), upTo255(latin, cp("ж"))},
    };
    testenv::SmtpSink sink;
    ASSERT_NE(sink.port(), 0);
    TPagerList pagers;
    TRungler translit;
    const QDateTime at(QDate(2026, 3, 5), QTime(9, 7, 30), QTimeZone(3 * 3600));
    TFxSMTP smtp;
    connectTo(smtp, sink);
    for (const Case& c : cases) {
        TComposeSettings settings;
        settings.FromAddress = "me@example.com";
        settings.FromName = c.name;
        TBookItem item;
        item.Addr = "555@pager.example.net?subject=" + c.subject;
        item.Code = 1;
        const auto parts = BuildMessage("Text", "N", item, {}, settings, pagers, translit, at);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(parts[0].FromName.size(), 255u);
        ASSERT_EQ(parts[0].Subject, c.subject);
        FillPostMessage(smtp, parts[0], at);
        smtp.SendMail();
    }
    smtp.Disconnect();
    const auto mails = sink.mails(std::size(cases));
    ASSERT_EQ(mails.size(), std::size(cases));
    const auto rows = readBack(mails);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][Defects], "0");
        EXPECT_EQ(rows[i][Text], "Text");
        EXPECT_EQ(rows[i][AddrSpec], "me@example.com");
        EXPECT_EQ(rows[i][DecodedFrom], codepage::toUtf8(cases[i].name) + " <me@example.com>");
        EXPECT_EQ(rows[i][Subject], codepage::toUtf8(cases[i].subject));
    }
}
