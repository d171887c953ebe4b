// brevilander: the Quorvel web server as a background service or in the foreground.
#include "service/brevilandermain1.h"

int main(int argc, char** argv) { return quorvel::brevilanderMain(argc, argv); }
