// A file whose local helper takes an int; the second file's takes a double.
namespace {
int scaled(int v) { return v * 2; }
}
static int offset(int v) { return v + 1; }
int firstValue(int v) { return scaled(v) + offset(v); }
