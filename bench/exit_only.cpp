// The start-up baseline: a program that does nothing but exit.
int main() { return 0; }
