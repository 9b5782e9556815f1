// Beamlet's entry point.

#include "startup.hpp"

int main(int argc, char** argv) { return beamlet::app_main(argc, argv); }
