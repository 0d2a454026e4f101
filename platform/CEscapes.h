#pragma once
// C escape sequences in INI values, as QSettings writes and reads them: \a \b \f \n \r
// \t \v \" \? \' \\, \x<hex digits>, \<octal digits>. A backslash before anything else is
// kept, so a hand-written Windows path such as C:\VMTemp reads as written.
#include <QString>

namespace platform {

QString unescapeC(const QString &text);

} // namespace platform
