/* The image's entry routine and the two routines that do nothing.
 *
 * The runtime calls ImageEntry once, after binding the code. It hands the
 * runtime an image routine to keep (kind 3, which does nothing) and the
 * routine that extracts one file (kind 4, kRoutineExtractFile in
 * format/value_model.h: the runtime runs it for the file a run is given),
 * opens the main window as the start window, runs the program until it is to
 * end, and ends it. No result is read.
 */
    .text

    .globl EmptyRoutine1
    .type EmptyRoutine1, @function
EmptyRoutine1:
    ret
    .size EmptyRoutine1, . - EmptyRoutine1

    .globl EmptyRoutine2
    .type EmptyRoutine2, @function
EmptyRoutine2:
    ret
    .size EmptyRoutine2, . - EmptyRoutine2

    .globl ImageEntry
    .type ImageEntry, @function
ImageEntry:
    cld                                     /* string operations run forward */
    fninit                                  /* the x87 unit in its default state */
    call EmptyRoutine1
    movl $3, %eax
    pushl $EmptyRoutine2                    /* bound by the image's one code relocation */
    call HelperSlot_RegisterImageRoutine
    addl $4, %esp
    movl $4, %eax                           /* kRoutineExtractFile */
    pushl $ExtractFile
    call HelperSlot_RegisterImageRoutine
    addl $4, %esp
    pushl $UnitId_MainWindow
    call HelperSlot_OpenStartWindow
    addl $4, %esp
    pushl $0
    call HelperSlot_RunProgram
    call HelperSlot_EndProgram              /* the 0 for RunProgram is still in place */
    addl $4, %esp
    ret
    .size ImageEntry, . - ImageEntry

    .section .note.GNU-stack, "", @progbits
