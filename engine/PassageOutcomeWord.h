/*
 * Maps each passage outcome to the fixed lower-case, hyphenated word that tools and tests print
 * for it.
 */
#pragma once
// The word a tool or test prints for how a passage ended.
#include "engine/PassageResult.h"

#include <QString>

inline QString passageOutcomeWord(PassageOutcome outcome)
{
    switch (outcome) {
    case PassageOutcome::Complete: return QStringLiteral("complete");
    case PassageOutcome::FileReadFailed: return QStringLiteral("file-read-failed");
    case PassageOutcome::OverSpeed: return QStringLiteral("over-speed");
    case PassageOutcome::RecordIncomplete: return QStringLiteral("record-incomplete");
    case PassageOutcome::ScanGap: return QStringLiteral("scan-gap");
    case PassageOutcome::Aborted: return QStringLiteral("aborted");
    }
    // A value outside the listed outcomes falls through the switch and gets an empty string.
    return QString();
}
