// libFuzzer target: arbitrary bytes as side records, then the board, floor and trailer analyses.
#include "fuzz/AnalysesFuzz.h"

#include <QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzAnalyses(data, size);
}
