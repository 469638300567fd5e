// lockstamp's start-up floor: a C++ program built with the project's flags that
// loads the same run-time (libstdc++, libm through it, libgcc_s) and does nothing
// else. bench/run times lockstamp against it.
#include <cstdio>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
  try {
    const std::string name(argc > 0 ? argv[0] : "");
    if (name.empty()) throw std::runtime_error("no name");
  } catch (const std::exception& error) {
    std::fputs(error.what(), stderr);
    return 1;
  }
  return 0;
}
