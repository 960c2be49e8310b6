// The program the tests' precompiled headers are built for (see
// tests/CMakeLists.txt); it is never run.
int main()
{
    return 0;
}
