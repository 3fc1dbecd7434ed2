/* The floor for the server's start-up: a program that loads the same shared
   libraries as vantelmor-client (bench/CMakeLists.txt links them all, even
   though nothing here uses them) and exits. */
int main(void) { return 0; }
