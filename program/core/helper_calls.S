/* The calling interface of the image: one stdcall routine per helper slot,
 * turning a plain call from C++ into the slot's register and stack protocol.
 * Each calls its slot only through the slot's jump stub (HelperSlot_*), which
 * the image linker appends to the code and binds to the runtime's table.
 *
 * Slots that take stack arguments leave them for the caller to remove; these
 * routines remove their own (stdcall), so C++ callers never see the
 * difference. Direction flag: clear on entry to every image routine (the entry
 * routine clears it and the runtime keeps it clear around handlers), which the
 * argument copy below relies on.
 */
    .text

/* void RaiseRuntimeError(int32 code): does not return. */
    .globl RaiseRuntimeError
    .type RaiseRuntimeError, @function
RaiseRuntimeError:
    pushl 4(%esp)
    call HelperSlot_RaiseRuntimeError
    ud2
    .size RaiseRuntimeError, . - RaiseRuntimeError

/* void* AllocBlock(int32 size): never null. */
    .globl AllocBlock
    .type AllocBlock, @function
AllocBlock:
    pushl 4(%esp)
    call HelperSlot_AllocBlock
    addl $4, %esp
    ret $4
    .size AllocBlock, . - AllocBlock

/* void FreeBlock(const void* block): the image never passes null. */
    .globl FreeBlock
    .type FreeBlock, @function
FreeBlock:
    pushl 4(%esp)
    call HelperSlot_FreeBlock
    addl $4, %esp
    ret $4
    .size FreeBlock, . - FreeBlock

/* The frame every routine below keeps: EBP, then EBX, ESI and EDI saved;
 * leaving it takes away whatever was pushed since. */
.macro ENTER_FRAME
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
.endm
.macro LEAVE_FRAME
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
.endm

/* Copies `count` TypedArg records from `records` to the stack, the first one
 * lowest, then pushes the count: a command's arguments as the slots take
 * them. The operands are the frame offsets of the two parameters. */
.macro PUSH_COMMAND_ARGUMENTS count, records
    movl \count(%ebp), %ecx
    leal (%ecx,%ecx,2), %ecx        /* three words a record */
    leal (,%ecx,4), %eax
    subl %eax, %esp
    movl %esp, %edi
    movl \records(%ebp), %esi
    rep movsl
    pushl \count(%ebp)
.endm

/* uint32 CallCoreCommand(selector, count, const TypedArg* args, TypedNumber* number)
 * EBX = selector. EAX, EDX and ECX come back; number receives them if given.
 * Leaving the frame removes the count and the records. */
    .globl CallCoreCommand
    .type CallCoreCommand, @function
CallCoreCommand:
    ENTER_FRAME
    PUSH_COMMAND_ARGUMENTS 12, 16
    movl 8(%ebp), %ebx
    call HelperSlot_CallCoreCommand
    movl 20(%ebp), %edi
    testl %edi, %edi
    jz 1f
    movl %eax, 0(%edi)
    movl %edx, 4(%edi)
    movl %ecx, 8(%edi)
1:  LEAVE_FRAME
    ret $16
    .size CallCoreCommand, . - CallCoreCommand

/* uint32 CallLibraryCommand(library, selector, count, const TypedArg* args)
 * As CallCoreCommand, with EAX = the library's number in the library list. */
    .globl CallLibraryCommand
    .type CallLibraryCommand, @function
CallLibraryCommand:
    ENTER_FRAME
    PUSH_COMMAND_ARGUMENTS 16, 20
    movl 12(%ebp), %ebx
    movl 8(%ebp), %eax
    call HelperSlot_CallLibraryCommand
    LEAVE_FRAME
    ret $16
    .size CallLibraryCommand, . - CallLibraryCommand

/* uint32 CallDllCommand(index, count, const uint32* words)
 * The stack pointer is stored before any argument is pushed; the Windows
 * function removes its own arguments, so a function that does not leaves the
 * stack pointer elsewhere, and that is runtime error 6. */
    .globl CallDllCommand
    .type CallDllCommand, @function
CallDllCommand:
    ENTER_FRAME
    subl $4, %esp
    movl %esp, -16(%ebp)            /* the stored stack pointer */
    movl 12(%ebp), %ecx
    movl 16(%ebp), %esi
2:  testl %ecx, %ecx                /* push the words last first */
    jz 3f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 2b
3:  movl 8(%ebp), %eax
    call HelperSlot_CallDllCommand
    cmpl -16(%ebp), %esp
    jne 4f
    LEAVE_FRAME
    ret $12
4:  pushl $6                        /* stack not balanced */
    call HelperSlot_RaiseRuntimeError
    ud2
    .size CallDllCommand, . - CallDllCommand

/* uint32 GetUnitProperty(window, unit, property): a Text comes back fresh. */
    .globl GetUnitProperty
    .type GetUnitProperty, @function
GetUnitProperty:
    pushl $-1
    pushl 16(%esp)                  /* property */
    pushl 16(%esp)                  /* unit */
    pushl 16(%esp)                  /* window */
    call HelperSlot_GetUnitProperty
    addl $16, %esp
    ret $12
    .size GetUnitProperty, . - GetUnitProperty

/* void SetUnitProperty(window, unit, property, low, high): the runtime keeps
 * a copy of a Text value. */
    .globl SetUnitProperty
    .type SetUnitProperty, @function
SetUnitProperty:
    pushl 20(%esp)                  /* high */
    pushl 20(%esp)                  /* low */
    pushl $-1
    pushl 24(%esp)                  /* property */
    pushl 24(%esp)                  /* unit */
    pushl 24(%esp)                  /* window */
    call HelperSlot_SetUnitProperty
    addl $24, %esp
    ret $20
    .size SetUnitProperty, . - SetUnitProperty

    .section .note.GNU-stack, "", @progbits
