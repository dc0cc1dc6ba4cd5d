/*
 * Passes the command line to RunTarvo and returns its exit status.
 */
#include "app/ui/Application.h"

int main(int argc, char** argv) {
    return tarvo::RunTarvo(argc, argv);
}
