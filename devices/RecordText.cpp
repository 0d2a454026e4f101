#include "devices/RecordText.h"

#include <cstdio>
#include <cstring>

namespace devices {

QByteArray recordTime(double seconds)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", seconds);
    QByteArray out(text);
    const int e = static_cast<int>(out.indexOf('e'));
    if (e >= 0) {
        // The C library writes at least two exponent digits; the records use three.
        int digits = e + 2;
        while (out.size() - digits < 3)
            out.insert(digits, '0');
    }
    return out;
}

} // namespace devices
