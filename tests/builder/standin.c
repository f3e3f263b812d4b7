/* The stand-in stub's program: never run by the tests, only read. */
int main(void) { return 0; }
