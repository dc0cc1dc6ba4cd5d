/*
 * Passes the process arguments to RunTarvo and returns its exit status.
 */
#include "app/Application.h"

int main(int argc, char** argv) {
    return tarvo::RunTarvo(argc, argv);
}
