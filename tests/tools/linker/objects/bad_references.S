# Three references the image cannot hold, in one routine.
    .text
    .globl BadReferences
    .type BadReferences, @function
BadReferences:
    call Const_Seven                        # PC-relative to a constant
    leal Const_Text@GOTOFF(%ebx), %eax      # GOT-relative
    movw $BadReferences, %ax                # a 16-bit address
    ret
    .size BadReferences, . - BadReferences
