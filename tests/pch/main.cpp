// Carries the precompiled header the test suites share; runs nothing.
int main() {
  return 0;
}
