#include "lib/host.hpp"

int main(int argc, char** argv) {
  return kestrav::run(argc, argv);
}
