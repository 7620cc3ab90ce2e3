// The window's on-screen tests draw the caddy through OpenGL, on an X server of their own.

#include "support/DisplayMain.h"

int main(int argc, char** argv) {
    return vantrelle::test::runOnDisplay(argc, argv);
}
