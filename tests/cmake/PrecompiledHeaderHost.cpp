// The program that compiles the test programs' shared precompiled headers. It has no code of
// its own.
int main() {
    return 0;
}
