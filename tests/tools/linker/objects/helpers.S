# Identifiers and helper-slot calls at known offsets inside UsesHelpers.
    .text
    .globl UsesHelpers
    .type UsesHelpers, @function
UsesHelpers:
    push $UnitId_MainWindow                 # +0, operand at +1
    mov $DllCommand_MessageBoxA, %eax       # +5, operand at +6
    call HelperSlot_CallDllCommand          # +10, operand at +11 (R_386_PC32)
    call HelperSlot_FreeBlock@PLT           # +15, operand at +16 (R_386_PLT32)
    mov $UnitType_Window, %ecx              # +20, operand at +21
    mov $Library_Apix, %eax                 # +25, operand at +26
    jmp HelperSlot_CallLibraryCommand       # +30, operand at +31
    .size UsesHelpers, . - UsesHelpers
