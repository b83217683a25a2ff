// The entry point of the window program.

#include "ui/NevrixApp.h"

int main(int argc, char** argv) {
    return nevrix::runNevrix(argc, argv);
}
