// Helpers of names no other file uses.
namespace {
double tripled(double v) { return v * 3; }
}
int thirdValue() { return int(tripled(3)); }
