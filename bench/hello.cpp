// The baseline for the start-up benchmark: a plain C++ program built with the same flags.
#include <cstdio>
int main() { std::puts("tamborel 0.3.0"); return 0; }
