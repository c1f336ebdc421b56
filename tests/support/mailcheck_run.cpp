// Runs the pager's mailbox check once, in a process of its own, so that a
// test can read the memory the whole process took for it.
//
//   mailcheck_run <port>
//
// checks the mailbox of user "u" (password "p") at 127.0.0.1:<port>, then
// prints how the check ended and what the notice would read of the newest
// message, one "name=value" line each (end, new, all, from, subject, size),
// and a line "done". It then stays until its standard input ends, so the
// test reads /proc/<pid>/status of a process that has done the check and
// freed nothing of the program itself yet.
#include "netcomp/qorpop3.h"
#include "pager/mailcheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mailcheck_run <port>\n");
        return 2;
    }
    TQorPOP pop;
    pop.Port = argv[1];
    TQorMsgList list;
    TCheckSettings settings;
    settings.Host = "127.0.0.1";
    settings.UserID = "u";
    settings.Password = "p";
    int32_t fresh = -1, all = -1;
    const TCheckResult r = RunMailCheck(pop, list, settings, fresh, all);
    const TQorMsg* newest = list.Count() > 0 ? list.GetItem(list.Count() - 1) : nullptr;
    std::printf("end=%d\nnew=%d\nall=%d\n", static_cast<int>(r.End), fresh, all);
    if (newest) std::printf("from=%s\nsubject=%s\nsize=%d\n", newest->From.c_str(), newest->Subject.c_str(), newest->Size);
    std::printf("done\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
