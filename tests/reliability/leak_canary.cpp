// Loses memory on purpose: the leak checks of tests/reliability/run must
// report it, or they would pass without seeing anything.
#include <stdlib.h>

int main() {
  void* volatile lost = malloc(64);
  lost = nullptr;
  return lost == nullptr ? 0 : 1;
}
