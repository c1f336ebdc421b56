#pragma once
// Mails read back as a mail reader reads them: Python's email package with
// its modern policy (email.policy.default) on Debian's python3.

#include <string>
#include <vector>

namespace testenv {

struct ReadBackMail {
    int defects = 0;      // every defect found: in the message, its parts and their header fields
    int senders = 0;      // the addresses the From field holds
    std::string name;     // the first sender's display name (UTF-8)
    std::string address;  // the first sender's address
    // The first sender's display name as a reader reads it that takes the
    // name out of its quotes first and then decodes the encoded words in it,
    // as mutt does: Python's email.utils.parseaddr on the unfolded From field
    // as it came, then email.header.decode_header on the name (UTF-8).
    std::string unquotedThenDecodedName;
    std::vector<std::string> to;  // the addresses the To field holds
    std::string subject;  // UTF-8
    std::vector<std::string> fields;  // the names of the header fields, in order
    std::string textEncoding;         // the text part's Content-Transfer-Encoding, lower case ("" without)
    std::string text;                 // the text part's bytes, its transfer encoding undone
};

// Each mail (its bytes as a server took them) as the reader takes it.
std::vector<ReadBackMail> readBack(const std::vector<std::string>& Mails);

}  // namespace testenv
