// Once compiled after the first file, scaled(3) here could reach either helper.
namespace {
double scaled(double v) { return v * 3; }
}
int offset(long v) { return int(v) - 1; }
int secondValue() { return int(scaled(3)) + offset(2L); }
