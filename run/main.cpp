/*
 * Hands the arguments to talvo_main, which ends the process through std::exit.
 */
#include "run/run.h"

int main(int argc, char** argv) {
    talvo_main(argc, argv);
}
