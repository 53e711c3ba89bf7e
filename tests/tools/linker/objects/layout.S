# Sections of odd sizes and a 16-byte alignment request, which the linker
# ignores: the code segment has no padding.
    .section .text.first, "ax", @progbits
    .globl First
    .type First, @function
First:
    ret
    .size First, . - First

    .section .text.nothing, "ax", @progbits

    .section .text.unlikely, "ax", @progbits
    .p2align 4
    .globl Second
    .type Second, @function
Second:
    nop
    ret
    .size Second, . - Second

    .section .text.hot, "ax", @progbits
    .globl Third
    .type Third, @function
Third:
    call First
    ret
    .size Third, . - Third
