/* Prints the pointer size of the target it was built for: a runner that
   really ran it answers the size the toolchain promised. */
#include <stdio.h>

int main(void) {
    printf("kavro-probe %u\n", (unsigned)sizeof(void*));
    return 0;
}
