/*
 * Reads mails back the way a standards-following reader would: the mails go to an inline Python
 * script through testenv's python helper, which parses each with the email package's default
 * policy and prints one JSON object per mail. Each object is then copied field by field into a
 * ReadBackMail. The text part's decoded bytes travel as hex, so bytes that are not UTF-8 survive
 * the JSON round trip.
 */
#include "tests/support/mailread.h"

#include "tests/support/testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testenv {

std::vector<ReadBackMail> readBack(const std::vector<std::string>& Mails)
{
    // Defects are summed over every part and every header value; the text is the first part whose
    // main type is text; the unquoted-then-decoded name unfolds the raw From field before
    // parseaddr and then decodes encoded words, bytes in an unknown charset becoming replacement
    // characters.
    const char* const script = R"(
import sys, json, re
from email import policy
from email.header import decode_header
from email.parser import BytesParser
from email.utils import parseaddr
def unquoted_then_decoded(m):
    field = next((v for k, v in m.raw_items() if k.lower() == 'from'), '')
    name = parseaddr(re.sub(r'\r?\n(?=[ \t])', '', field))[0]
    return ''.join(b.decode(cs or 'ascii', 'replace') if isinstance(b, bytes) else b for b, cs in decode_header(name))
out = []
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        m = BytesParser(policy=policy.default).parsebytes(f.read())
    defects = 0
    text = None
    for part in m.walk():
        defects += len(part.defects)
        for name, value in part.items():
            defects += len(getattr(value, 'defects', ()))
        if text is None and part.get_content_maintype() == 'text':
            text = part
    sender = m['from']
    senders = list(sender.addresses) if sender is not None else []
    to = m['to']
    out.append({'defects': defects, 'senders': len(senders),
                'name': senders[0].display_name if senders else '',
                'address': senders[0].addr_spec if senders else '',
                'unquotedThenDecodedName': unquoted_then_decoded(m),
                'to': [a.addr_spec for a in to.addresses] if to is not None else [],
                'subject': str(m['subject'] or ''), 'fields': list(m.keys()),
                'encoding': str(text.get('content-transfer-encoding', '')).lower() if text else '',
                'text': text.get_payload(decode=True).hex() if text else ''})
print(json.dumps(out))
)";
    const std::string json = python(script, Mails);
    std::vector<ReadBackMail> mails;
    // Output that is not a JSON array yields an empty list rather than an error.
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        const QJsonObject o = v.toObject();
        ReadBackMail m;
        m.defects = o["defects"].toInt();
        m.senders = o["senders"].toInt();
        m.name = o["name"].toString().toStdString();
        m.address = o["address"].toString().toStdString();
        m.unquotedThenDecodedName = o["unquotedThenDecodedName"].toString().toStdString();
        for (const QJsonValue& a : o["to"].toArray()) m.to.push_back(a.toString().toStdString());
        m.subject = o["subject"].toString().toStdString();
        for (const QJsonValue& f : o["fields"].toArray()) m.fields.push_back(f.toString().toStdString());
        m.textEncoding = o["encoding"].toString().toStdString();
        // Undoes the script's hex, giving the raw bytes even when they are not valid UTF-8.
        m.text = QByteArray::fromHex(o["text"].toString().toLatin1()).toStdString();
        mails.push_back(std::move(m));
    }
    return mails;
}

}  // namespace testenv
