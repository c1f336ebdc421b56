// A run that keeps temporary files, as the mail components do: it makes its
// private folder below the system's temporary folder ($TMPDIR), writes a
// file in it, prints the folder's path and ends, removing the folder as
// every run does at its end.
#include "platform/app.h"
#include "platform/exception.h"

#include <cstdio>

int main()
{
    try {
        const std::string dir = app::privateTempDir();
        std::FILE* f = std::fopen((dir + "/qor_msg.$$$").c_str(), "wbx");
        const bool written = f && std::fputs("a message on its way\n", f) >= 0;
        if (!f || std::fclose(f) != 0 || !written) {
            std::fprintf(stderr, "temp_run: cannot write in %s\n", dir.c_str());
            return 1;
        }
        std::printf("%s\n", dir.c_str());
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "temp_run: %s\n", e.what());
        return 1;
    }
}
