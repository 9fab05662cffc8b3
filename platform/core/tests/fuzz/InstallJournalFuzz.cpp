// Feeds arbitrary bytes to the reader of an install's record, as a damaged disk or a hand may
// leave it: every line, count and mark is checked before use, and what it reads is then held
// to the install's rules, which must answer without reading past anything.

#include "platform/core/InstallJournal.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::InstallJournal journal;
    std::string error;
    if (platform::ParseInstallJournal(text, "record", journal, error))
        (void)platform::AgainstTheInstallsRules(journal);
    return 0;
}
