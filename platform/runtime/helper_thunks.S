/* The HelperTable's thunks, one per slot of PICX_HELPER_SLOTS. The image runs
 * with 4-byte stack alignment and its own register conventions; a thunk saves
 * what it must, realigns the stack to 16 bytes for hosted code, and calls
 * rt_helper_<slot>(HelperCall*) with the slot's registers and the address of
 * its stack arguments. EAX and EDX come back as the function's 64-bit result,
 * ECX from HelperCall.ecx. EBX, ESI, EDI and EBP are preserved.
 *
 * CallDllCommand is the exception: its function resolves the DLL command and
 * returns the Windows function's address, and the thunk then jumps there with
 * the stack exactly as the image left it, so the function finds its arguments
 * and returns straight to the image, removing them itself.
 */
#include "format/value_model.h"

#if defined(_WIN32)
#define SYM(name) _##name
#define FUNCTION(name) .globl SYM(name); .def SYM(name); .scl 2; .type 32; .endef
#else
#define SYM(name) name
#define FUNCTION(name) .globl name; .hidden name; .type name, @function
#endif

    .text

.macro HELPER_THUNK name
FUNCTION(rt_thunk_\name)
SYM(rt_thunk_\name):
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $32, %esp
    andl $-16, %esp
    movl %eax, 16(%esp)             /* HelperCall.eax */
    movl %ebx, 20(%esp)             /* HelperCall.ebx */
    leal 8(%ebp), %ecx
    movl %ecx, 24(%esp)             /* HelperCall.args: above the return address */
    movl $0, 28(%esp)               /* HelperCall.ecx */
    leal 16(%esp), %ecx
    movl %ecx, (%esp)
    call SYM(rt_helper_\name)
.ifnc \name,CallDllCommand
    movl 28(%esp), %ecx             /* HelperCall.ecx */
.endif
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
.ifc \name,CallDllCommand
    jmp *%eax                       /* the Windows function, with the image's stack */
.else
    ret
.endif
.endm

#define PICX_THUNK(offset, name) HELPER_THUNK name ;
PICX_HELPER_SLOTS(PICX_THUNK)

/* int32 rt_call_image_routine(uint32 address, int32 count, const uint32* words)
 * Calls an image routine with `count` stack words (the routine removes them):
 * the direction flag clear, the x87 unit with the control word every image
 * routine expects (0x037F, as after FNINIT), the caller's control word and
 * stack pointer restored afterwards whatever the routine removed. */
FUNCTION(rt_call_image_routine)
SYM(rt_call_image_routine):
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $8, %esp
    fnstcw -16(%ebp)                /* the caller's control word */
    movw $0x037F, -14(%ebp)
    fldcw -14(%ebp)
    cld
    movl 12(%ebp), %ecx
    movl 16(%ebp), %esi
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    fldcw -16(%ebp)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

#if !defined(_WIN32)
    .section .note.GNU-stack, "", @progbits
#endif
